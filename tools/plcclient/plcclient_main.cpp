// plcclient: talks to the soft PLC's programming-system link from the
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/plcclient/browser_verbs.h"
#include "tools/plcclient/debug_verbs.h"
#include "tools/plcclient/download_verbs.h"
#include "tools/plcclient/file_bytes.h"
#include "tools/plcclient/file_verbs.h"
#include "tools/plcclient/link_a_client.h"
#include "tools/plcclient/link_b_client.h"
#include "tools/plcclient/session_verbs.h"
#include "tools/plcclient/trace_verbs.h"
#include "tools/plcclient/variable_run.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: plcclient (--tcp HOST:PORT | --serial PATH [--baud N] | --route HOST:PORT)\n"
               "                 [--timeout MS]\n"
               "                 [--password PW] VERB\n"
               "verbs:\n"
               "  request HEX   send one online request (hex bytes, service code first) and\n"
               "                print the answer in hex\n"
               "  login         log in (with --password when the PLC has one)\n"
               "  logout, status, start, stop, lasterror\n"
               "  reset [warm|cold|original]\n"
               "  download FILE [100|128]\n"
               "                download a program image of that layout (128 unless told)\n"
               "  online-change FILE [100|128]\n"
               "                swap the running program for the image (the layout of the\n"
               "                last download)\n"
               "  commit FILE   confirm the boot project on the panel by the byte sum of\n"
               "                FILE, the copy that was written there\n"
               "  io-config FILE              send the I/O configuration record FILE\n"
               "                (plcimg's ioconf.bin) and rebuild the panel's I/O tables\n"
               "  lookup NAME...             addresses of symbols\n"
               "  read VAR...                values (by address descriptors)\n"
               "  write VAR=VALUE...         writes once (by address descriptors)\n"
               "  watch VAR... [--interval MS] [--count N]\n"
               "                             the monitoring list, read every MS (500)\n"
               "                             milliseconds, N times (until interrupted)\n"
               "  poke VAR=VALUE...          writes once (write list)\n"
               "  force VAR=VALUE...         forces the values every PLC cycle\n"
               "  unforce                    releases forcing\n"
               "                VAR: a symbol name, SEG:OFFSET:SIZE (SEG 0 M, 1 I, 2 Q,\n"
               "                3 retain, 4 GV; size 0 a bit, its offset counting bits)\n"
               "                or @ADDRESS:SIZE; VALUE: an integer (0x for hex)\n"
               "  browser [--headers] [--abort-after N] [COMMAND...]\n"
               "                a PLC browser command line and every line of its answer\n"
               "                (with --headers each behind \"KIND LINE|\"); without one,\n"
               "                command lines from standard input; --abort-after N aborts\n"
               "                after N lines\n"
               "  trace define [--edge falling|rising|both|none] [--samples N]\n"
               "               [--interval MS] [--after M]\n"
               "               [--trigger VAR --level X --type T] VAR...\n"
               "  trace start|stop|status\n"
               "  trace upload [--samples N] VAR...\n"
               "                the samples of the variables as defined, oldest first\n"
               "  break POS, clear POS, clear-all   permanent breakpoints\n"
               "  run-to POS..., step POS..., step-cycle [POS...]\n"
               "                run to the first position reached (10, 35, 36)\n"
               "  cycle         one PLC cycle, then stop\n"
               "  callstack, halt-status            where the halted PLC stands\n"
               "  capture POU OFFSET[:real]...      capture points (EAX, or ST(0) as REAL)\n"
               "  captures, uncapture               their values; delete them\n"
               "  stops         the program's stop places (with --program, no link)\n"
               "                POS: POU:OFFSET, the POU by number or by name with\n"
               "                --program program.json; --q sends the 'Q' forms, whose\n"
               "                offsets have 32 bits\n"
               "  put LOCAL REMOTE [--piece N], get REMOTE LOCAL\n"
               "                a whole file to or from the panel (put in pieces of N\n"
               "                bytes, 4096 unless told)\n"
               "  info REMOTE   a file's size, byte sum and times\n"
               "--tcp and --serial take block link A, --route block link B (port 1202);\n"
               "every verb runs over either.\n"
               "Every verb but login logs in first when --password is given: a session\n"
               "lasts as long as the connection. A download verb prints the status and\n"
               "each name the PLC could not bind; it exits with 1 unless the status is 0\n"
               "and every name was bound.\n");
}

bool IsDownloadVerb(const std::string &verb) {
  return verb == "download" || verb == "online-change" || verb == "commit" || verb == "io-config";
}

// Takes a decimal number that fills the whole text: an empty text or a leftover character, as in
// 10x, fails, and so does a number above max. value is overwritten even on failure, so a caller
// has to stop there rather than fall back on its default.
bool ParseNumber(const char *text, unsigned long max, unsigned long &value) {
  char *end = nullptr;
  value = std::strtoul(text, &end, 10);
  return *text && !*end && value <= max;
}

} // namespace

// Works in three stages: sort the words into options, verb and operands; build the request for the
// verbs whose bytes are known beforehand; then connect, log in if asked, and carry out the verb.
// Until the transport is opened main gives up with exit code 2, from there on with 1.
int main(int argc, char **argv) {
  std::string tcp, serial, route, verb, hex, password, argument, file, layout = "128", programFile;
  std::vector<std::string> variables, words;
  plcclient::BrowserPlan browser;
  plcclient::DebugOptions debug;
  plcclient::ProgramNames program;
  plcclient::WatchPlan watch;
  bool hasPassword = false;
  unsigned long baud = 38400, timeout = 1000, piece = plcclient::kPutPiece;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Guards each argv[++i] below against running past the last word. An option that ends the line
    // fails its own branch and is tried against the later ones.
    bool hasValue = i + 1 < argc;
    // Branch order is the grammar. The general options, from --tcp to --password, match before a
    // verb's own words, so they may stand on either side of the verb and do not reach a browser
    // command.
    if (a == "--tcp" && hasValue) {
      tcp = argv[++i];
    } else if (a == "--route" && hasValue) {
      route = argv[++i];
    } else if (a == "--serial" && hasValue) {
      serial = argv[++i];
    } else if (a == "--baud" && hasValue) {
      if (!ParseNumber(argv[++i], 4000000, baud))
        return Usage(), 2;
    } else if (a == "--timeout" && hasValue) {
      if (!ParseNumber(argv[++i], 600000, timeout))
        return Usage(), 2;
    } else if (a == "--q") {
      debug.q = true;
    } else if (a == "--program" && hasValue) {
      programFile = argv[++i];
    } else if (a == "--password" && hasValue) {
      password = argv[++i];
      // Kept apart from the text so that an empty --password still causes a login, which
      // LoginRequest then sends as the code byte alone.
      hasPassword = true;
    } else if (verb.empty() && a == "request" && hasValue) {
      // Has to stand before the general verb branch, which would take request without its hex
      // string. A request at the end of the line does go there, leaves hex empty and is refused by
      // the non-empty check.
      verb = a;
      hex = argv[++i];
    } else if (verb.empty() && a[0] != '-') {
      verb = a;
    } else if (verb == "browser" && a == "--abort-after" && hasValue) {
      unsigned long value = 0;
      if (!ParseNumber(argv[++i], 0xFFFFFFFF, value) || value == 0)
        return Usage(), 2;
      browser.abortAfter = static_cast<std::uint32_t>(value);
    } else if (verb == "browser" && a == "--headers") {
      browser.headers = true;
    } else if (verb == "put" && a == "--piece" && hasValue) {
      if (!ParseNumber(argv[++i], 0xFFFF, piece) || piece == 0)
        return Usage(), 2;
    } else if (verb == "browser" || verb == "trace" || plcclient::IsFileVerb(verb)) {
      // Must follow the --headers, --abort-after and --piece branches, which would otherwise lose
      // their options to this list. Trace options such as --samples are collected here too and
      // parsed later by TraceVerbRun.
      words.push_back(a);
    } else if (IsDownloadVerb(verb) && file.empty()) {
      // The first free word is the file whatever it looks like, since the layout branch comes
      // next: download 100 128 reads a file named 100 with layout 128.
      file = a;
    } else if ((verb == "download" || verb == "online-change") && (a == "100" || a == "128")) {
      layout = a;
    } else if (verb == "reset" && argument.empty()) {
      argument = a;
    } else if (verb == "watch" && (a == "--interval" || a == "--count") && hasValue) {
      unsigned long value = 0;
      if (!ParseNumber(argv[++i], a == "--count" ? 0xFFFFFFFF : 3600000, value))
        return Usage(), 2;
      (a == "--count" ? watch.count : watch.intervalMs) = static_cast<std::uint32_t>(value);
    } else if ((plcclient::IsVariableVerb(verb) || plcclient::IsDebugVerb(verb)) && a[0] != '-') {
      // Operands of the variable and debug verbs share one list, be they names, VAR=VALUE pairs or
      // positions. Testing just the first character lets x=-5 through and sends an unknown option
      // to the usage text.
      variables.push_back(a);
    } else {
      return Usage(), 2;
    }
  }
  std::vector<std::uint8_t> request;
  std::vector<std::vector<std::uint8_t>> debugRequests;
  // Loaded ahead of the stops verb and of DebugRequests, which receives it through debug.
  // debug.program is set after a successful load and points at a local of main, so nothing may
  // keep it beyond main's end.
  if (!programFile.empty()) {
    std::string error;
    if (!program.Load(programFile, error)) {
      std::fprintf(stderr, "plcclient: %s\n", error.c_str());
      return 2;
    }
    debug.program = &program;
  }
  // Answered before the link options are checked, since listing stop places needs the program file
  // and no connection.
  if (verb == "stops" && debug.program != nullptr && variables.empty()) {
    std::fputs(plcclient::StopsText(program).c_str(), stdout);
    return 0;
  }
  // Each test adds 0 or 1, so the sum counts the links named: --tcp with --route gives 2 and none
  // gives 0, and both end in the usage text.
  if (verb.empty() || !tcp.empty() + !serial.empty() + !route.empty() != 1) {
    Usage();
    return 2;
  }
  // Requests are built before the transport is opened, so bad hex, an unreadable file or an
  // unknown verb stops the run without contacting the panel. Variable, trace, file and browser
  // verbs are handled later, through client.
  if (verb == "request") {
    if (!plcclient::ParseHex(hex, request) || request.empty()) {
      std::fprintf(stderr, "plcclient: the request must be a non-empty hex byte string\n");
      return 2;
    }
  } else if (IsDownloadVerb(verb)) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (file.empty() || !plcclient::ReadFileBytes(file, bytes)) {
      std::fprintf(stderr, "plcclient: cannot read the file %s\n", file.c_str());
      return 2;
    }
    // std::stoi cannot throw here, as layout is either the preset or one of the two words accepted
    // above. bytes is moved from and must not be read afterwards.
    if (!plcclient::DownloadRequest(verb, std::move(bytes), std::stoi(layout), request, error)) {
      std::fprintf(stderr, "plcclient: %s\n", error.c_str());
      return 2;
    }
  } else if (plcclient::IsDebugVerb(verb)) {
    std::string error;
    if (!plcclient::DebugRequests(verb, variables, debug, debugRequests, error)) {
      std::fprintf(stderr, "plcclient: %s\n", error.c_str());
      return 2;
    }
  } else if (verb != "login" && verb != "browser" && verb != "trace" &&
             !plcclient::IsFileVerb(verb) && !plcclient::IsVariableVerb(verb) &&
             !plcclient::SessionRequest(verb, argument, request)) {
    // Reached when no verb family claims the word, or when SessionRequest refuses its argument.
    // That call stands last in the condition and, when it succeeds, has already filled request.
    Usage();
    return 2;
  }

  std::string error;
  std::unique_ptr<plcclient::Transport> transport;
  if (!tcp.empty() || !route.empty()) {
    const std::string &address = tcp.empty() ? route : tcp;
    // The last colon splits the address: in localhost:1202 it is at index 9, so the port text
    // starts at 10. A missing port leaves an empty text, which ParseNumber refuses.
    std::size_t colon = address.rfind(':');
    unsigned long port = 0;
    if (colon == std::string::npos || !ParseNumber(address.c_str() + colon + 1, 65535, port)) {
      std::fprintf(stderr, "plcclient: %s wants HOST:PORT\n", tcp.empty() ? "--route" : "--tcp");
      return 2;
    }
    transport =
        plcclient::TcpConnect(address.substr(0, colon), static_cast<std::uint16_t>(port), error);
  } else {
    transport = plcclient::SerialOpen(serial, static_cast<std::uint32_t>(baud), error);
  }
  if (!transport) {
    std::fprintf(stderr, "plcclient: %s\n", error.c_str());
    return 1;
  }

  // Both clients borrow the one transport, which is declared before them and so outlives them.
  // Just the one chosen by client below carries requests.
  plcclient::LinkAClient linkA(*transport, plcclient::RealTimePacer());
  plcclient::LinkBClient linkB(*transport, plcclient::RealTimePacer());
  linkA.SetTimeout(static_cast<std::uint32_t>(timeout));
  linkB.SetTimeout(static_cast<std::uint32_t>(timeout));
  plcclient::LinkClient &client =
      route.empty() ? static_cast<plcclient::LinkClient &>(linkA) : linkB;
  std::vector<std::uint8_t> answer;
  // Login shares the connection with the verb that follows, because the session ends with it. The
  // login verb goes in even without --password; another verb logs in only when the option was
  // given.
  if (verb == "login" || hasPassword) {
    if (!client.Request(plcclient::LoginRequest(password), answer)) {
      std::fprintf(stderr, "plcclient: %s\n", client.Error().c_str());
      return 1;
    }
    if (!plcclient::LoginAccepted(answer)) {
      std::fprintf(stderr, "plcclient: login refused\n");
      return 1;
    }
    if (verb == "login") {
      std::printf("logged in\n");
      return 0;
    }
  }
  if (plcclient::IsVariableVerb(verb))
    return plcclient::VariableVerbRun(client, verb, variables, watch);
  if (verb == "trace")
    return plcclient::TraceVerbRun(client, words);
  if (plcclient::IsFileVerb(verb))
    return plcclient::FileVerbRun(client, verb, words, piece);
  if (verb == "browser") {
    std::string command;
    for (const std::string &word : words)
      command += (command.empty() ? "" : " ") + word;
    return plcclient::BrowserVerbRun(client, command, browser);
  }
  if (plcclient::IsDebugVerb(verb)) {
    // Only the last answer is the verb's; one before it must say status 0.
    std::string text;
    bool ok = true;
    for (std::size_t i = 0; ok && i < debugRequests.size(); ++i) {
      if (!client.Request(debugRequests[i], answer)) {
        std::fprintf(stderr, "plcclient: %s\n", client.Error().c_str());
        return 1;
      }
      // An empty verb asks for the status check alone: with three requests, the first two are
      // judged that way and the third by the verb itself. A refusal ends the loop, so later
      // requests are not sent.
      ok = plcclient::DebugAnswer(i + 1 == debugRequests.size() ? verb : "", answer, debug, text);
    }
    std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "plcclient: ", text.c_str());
    return ok ? 0 : 1;
  }
  if (!client.Request(request, answer)) {
    std::fprintf(stderr, "plcclient: %s\n", client.Error().c_str());
    return 1;
  }
  if (verb == "request") {
    std::printf("%s\n", plcclient::ToHex(answer).c_str());
    return 0;
  }
  if (IsDownloadVerb(verb)) {
    std::string text;
    const bool ok = plcclient::DownloadAnswer(answer, text);
    // Printed to standard output even when ok is false, as the text may name what the PLC could
    // not bind; the exit code carries the verdict.
    std::printf("%s\n", text.c_str());
    return ok ? 0 : 1;
  }
  std::string text;
  bool ok = plcclient::SessionAnswer(verb, answer, text);
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "plcclient: ", text.c_str());
  return ok ? 0 : 1;
}
