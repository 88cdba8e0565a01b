// HMI.EXE, the stand-in HMI runtime: loads the protocol driver and the
// extension plug-ins, opens the driver and reads, writes and watches PLC
// variables and tags as its command line says. See the folder's README for
// the command line.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/hmi/block_commands.h"
#include "host/hmi/driver_host.h"
#include "host/hmi/ext_commands.h"
#include "host/hmi/hmi_log.h"
#include "host/hmi/list_commands.h"
#include "host/hmi/tag_database.h"
#include "host/hmi/value_text.h"
#include "host/hmi/var_spec.h"

namespace {

// SIGINT and SIGTERM end the watch. They stay blocked in every thread (the
// plug-ins' threads inherit the mask) and are taken only by the watch, when
// it waits: a handler could run on any thread, in the middle of the driver's
// work, and under the emulator that has left the driver's threads stuck.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Waits up to `ms` for a stop signal; true when one came.
bool StopSignalled(long ms) {
  const sigset_t set = StopSignals();
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  for (;;) {
    if (sigtimedwait(&set, nullptr, &wait) > 0)
      return true;
    if (errno != EINTR)
      return false;
  }
}

enum Exit { kOk = 0, kRequestFailed = 1, kUsage = 2, kOpenFailed = 3 };

struct Command {
  bool write;
  std::string text;
  std::string label; // a read's values print behind it when set
  hmi::VarSpec spec;
  hmi::CommandFn run;      // the other commands; plain reads and writes have none
  hmi::BlockCommand block; // runs in place of a read when set
  hmi::ExtCommand ext;     // a tag or extension command when it has a run
};

struct Options {
  std::string plugins = ".";
  std::string tags;
  DriverConfig config = hmi::DefaultDriverConfig();
  std::uint32_t channels = 0;
  std::uint32_t printConfig = 0;
  bool keepGoing = false; // a failed read is reported and read again next round
  unsigned timeoutMs = hmi::kDefaultTimeoutMs;
  long watchMs = -1;
  long cycles = -1;
  std::vector<Command> commands;
  hmi::ListCommands lists;
  std::vector<std::string> logTexts; // --log: user text events
};

const char kUsageText[] =
    "usage: HMI.EXE [--plugins DIR] [--tags FILE] [--config NAME=VALUE]... [--print-config]\n"
    "               [--channels N] [--timeout MS] [--read SPEC]... [--write SPEC=V,...]...\n"
    "               [--watch MS [--cycles N]] [--keep-going]\n"
    "               [--list ID=SPEC,...]... [--read-list ID]... [--check-list ID]...\n"
    "               [--log TEXT]...\n"
    "%s"
    "SPEC: AREA:FORMAT:OFFSET[.BIT][@INDEX][:COUNT], for example M:Word:10:4\n";

int Usage(const std::string &message) {
  std::fprintf(stderr, "HMI.EXE: %s\n", message.c_str());
  std::fprintf(stderr, kUsageText, hmi::kExtCommandUsage);
  std::fputs(hmi::kBlockCommandUsage, stderr);
  return kUsage;
}

bool ParseCount(const char *text, long &value) {
  char *end = nullptr;
  value = std::strtol(text, &end, 0);
  return *text && *end == '\0' && value >= 0;
}

int ParseOptions(int argc, char **argv, Options &options) {
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--print-config") {
      options.printConfig = 1;
      continue;
    }
    if (option == "--keep-going") {
      options.keepGoing = true;
      continue;
    }
    if (option == hmi::kVersionsOption) {
      hmi::ExtCommand versions;
      hmi::ParseExtCommand(option, "", versions, error);
      options.commands.push_back(Command{false, option, {}, {}, {}, {}, versions});
      continue;
    }
    if (i + 1 >= argc)
      return Usage("missing value after " + option);
    const char *value = argv[++i];
    long number = 0;
    if (option == "--log") {
      options.logTexts.push_back(value);
    } else if (option == "--plugins") {
      options.plugins = value;
    } else if (option == "--tags") {
      options.tags = value;
    } else if (option == "--config") {
      if (!hmi::SetConfigField(options.config, value, error))
        return Usage(error);
    } else if (option == "--channels" || option == "--timeout" || option == "--watch" ||
               option == "--cycles") {
      if (!ParseCount(value, number))
        return Usage("not a number: " + std::string(value));
      if (option == "--channels")
        options.channels = std::uint32_t(number);
      else if (option == "--timeout")
        options.timeoutMs = unsigned(number);
      else if (option == "--watch")
        options.watchMs = number;
      else
        options.cycles = number;
    } else if (option == "--read" || option == "--write") {
      Command command{option == "--write", value, {}, {}, {}, {}, {}};
      std::string spec = value;
      const std::size_t equals = spec.find('=');
      if (!command.write && equals != std::string::npos) {
        command.label = spec.substr(0, equals);
        spec.erase(0, equals + 1);
      }
      const bool parsed = command.write ? hmi::ParseWriteSpec(spec, command.spec, error)
                                        : hmi::ParseVarSpec(spec, command.spec, error);
      if (!parsed)
        return Usage(error);
      options.commands.push_back(command);
    } else if (hmi::CommandFn run; options.lists.Parse(option, value, run, error)) {
      if (!run)
        return Usage(error);
      options.commands.push_back({false, option.substr(2) + " " + value, {}, {}, run, {}, {}});
    } else if (hmi::BlockCommand block; hmi::ParseBlockCommand(option, value, block, error)) {
      if (!block)
        return Usage(error);
      options.commands.push_back(Command{false, value, {}, {}, {}, block, {}});
    } else if (hmi::ExtCommand ext; hmi::ParseExtCommand(option, value, ext, error)) {
      if (!ext.run)
        return Usage(error);
      options.commands.push_back(Command{false, value, {}, {}, {}, {}, ext});
    } else {
      return Usage("unknown option " + option);
    }
  }
  return kOk;
}

// Prints a failed request on stderr: the driver's code and, for a failed
// pack, each error value's text.
void ReportFailure(const Command &command, const hmi::RequestResult &result) {
  const char *verb = command.run ? "" : command.write ? "write " : "read ";
  std::fprintf(stderr, "HMI.EXE: %s%s failed (%d)\n", verb, command.text.c_str(), int(result.code));
  hmi::LogEvent(std::string(verb) + command.text + " failed",
                static_cast<std::uint32_t>(std::int32_t(result.code)));
  for (const std::string &text : result.errorTexts)
    std::fputs(text.c_str(), stderr);
}

// One value per line, or "LABEL = V1 V2 ..." on one line for a labelled
// read.
void PrintValues(const Command &command, const std::vector<double> &values) {
  if (command.label.empty()) {
    for (double value : values)
      std::printf("%s\n", hmi::FormatValue(value).c_str());
  } else {
    std::string line = command.label + " =";
    for (double value : values)
      line += " " + hmi::FormatValue(value);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

bool IsPlainRead(const Command &command) {
  return !command.write && !command.run && !command.block && !command.ext.run;
}

// With --keep-going a failed read forgets the values last printed, so that
// the next successful read prints its values even when they did not change.
int Watch(hmi::HmiDriver &driver, const Options &options, std::vector<std::vector<double>> &last,
          bool &readFailed) {
  for (long round = 0; options.cycles < 0 || round < options.cycles; ++round) {
    if (StopSignalled(options.watchMs))
      break;
    std::size_t read = 0;
    for (const Command &command : options.commands) {
      if (command.ext.repeats) {
        if (!command.ext.run(driver, options.timeoutMs))
          return kRequestFailed;
        continue;
      }
      if (!IsPlainRead(command))
        continue;
      const hmi::RequestResult result = driver.Read(command.spec, options.timeoutMs);
      if (result.code != 0) {
        ReportFailure(command, result);
        if (!options.keepGoing)
          return kRequestFailed;
        readFailed = true;
        last[read++].clear();
        continue;
      }
      if (result.values != last[read])
        PrintValues(command, result.values);
      last[read++] = result.values;
    }
  }
  return kOk;
}

int Run(const Options &options) {
  if (!options.tags.empty()) {
    std::string error;
    if (!hmi::ProcessTags().Load(options.tags, error))
      return Usage(error);
  }
  hmi::HmiDriver driver;
  std::string error;
  const bool loaded = driver.Load(options.plugins, error);
  for (const std::string &file : driver.loaded())
    hmi::LogEvent("Loaded " + file);
  if (!loaded) {
    std::fprintf(stderr, "HMI.EXE: %s\n", error.c_str());
    hmi::LogEvent("Load failed: " + error);
    return kUsage;
  }
  DriverConfig config = options.config;
  const std::int16_t opened = driver.Open(config, options.channels, options.printConfig);
  hmi::LogEvent("Open", static_cast<std::uint32_t>(std::int32_t(opened)));
  if (opened != 0) {
    std::fprintf(stderr, "HMI.EXE: Open failed (%d)\n", int(opened));
    return kOpenFailed;
  }
  int status = kOk;
  bool readFailed = false; // only with --keep-going; the run goes on
  std::vector<std::vector<double>> last;
  for (const Command &command : options.commands) {
    if (command.block || command.ext.run) {
      if (command.block ? !command.block(driver, options.timeoutMs)
                        : !command.ext.run(driver, options.timeoutMs)) {
        status = kRequestFailed;
        break;
      }
      continue;
    }
    const hmi::RequestResult result = command.run ? command.run(driver, options.timeoutMs)
                                      : command.write
                                          ? driver.Write(command.spec, options.timeoutMs)
                                          : driver.Read(command.spec, options.timeoutMs);
    if (result.code != 0) {
      ReportFailure(command, result);
      if (options.keepGoing && IsPlainRead(command)) {
        readFailed = true;
        last.emplace_back();
        continue;
      }
      status = kRequestFailed;
      break;
    }
    if (!command.write)
      PrintValues(command, result.values);
    if (IsPlainRead(command))
      last.push_back(result.values);
  }
  if (status == kOk && options.watchMs >= 0)
    status = Watch(driver, options, last, readFailed);
  if (status == kOk && readFailed)
    status = kRequestFailed;
  const std::int16_t closed = driver.Close();
  if (closed != 0) {
    std::fprintf(stderr, "HMI.EXE: Close failed (%d)\n", int(closed));
    return status == kOk ? kRequestFailed : status;
  }
  return status;
}

// Started without arguments (as the start program starts it), HMI.EXE takes
// its command line from this file in the current folder: words separated by
// blanks and line ends; lines starting with '#' or ';' are comments.
constexpr const char kArgumentFile[] = "HMI.ARG";

std::vector<std::string> ArgumentFileWords() {
  std::vector<std::string> words{"HMI.EXE"};
  std::ifstream file(kArgumentFile);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#' || line[first] == ';')
      continue;
    std::istringstream split(line);
    for (std::string word; split >> word;)
      words.push_back(word);
  }
  return words;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> words;
  std::vector<char *> fileArgv;
  if (argc <= 1) {
    words = ArgumentFileWords();
    for (std::string &word : words)
      fileArgv.push_back(word.data());
    argc = int(fileArgv.size());
    argv = fileArgv.data();
  }
  Options options;
  if (const int parsed = ParseOptions(argc, argv, options); parsed != kOk)
    return parsed;
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  hmi::LogEvent("HMI started");
  for (const std::string &text : options.logTexts)
    hmi::LogEvent(text);
  const int status = Run(options);
  hmi::LogEvent("HMI ended", static_cast<std::uint32_t>(status));
  return status;
}
