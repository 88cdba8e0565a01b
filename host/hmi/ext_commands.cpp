/*
 * Turns the tag and plug-in options into closures that run later against an HmiDriver.
 * ParseExtCommand checks an option's text at once and picks a builder; tag names, plug-in routines
 * and PLC requests are tried only when the closure runs, so their errors appear during the run.
 * Values travel from a PLC read through an optional conversion into a tag, or from a tag through a
 * conversion into a PLC write. The closures hold copies of their arguments because the parser's
 * locals are gone by then.
 */
#include "host/hmi/ext_commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/hmi/tag_database.h"
#include "host/hmi/value_text.h"

namespace hmi {

const char kExtCommandUsage[] =
    "               [--link TAG=SPEC[,SEL]]... [--link-write TAG=SPEC,SEL]... [--ext-arg SEL]...\n"
    "               [--set-text TAG=TEXT]... [--print-tag TAG]... [--versions]\n";

namespace {

bool ParseSelector(const std::string &text, std::uint16_t &selector, std::string &error) {
  char *end = nullptr;
  const unsigned long number = std::strtoul(text.c_str(), &end, 0);
  // strtoul reads empty text as 0 with nothing left over, so emptiness is tested on its own. 0x10
  // gives 16, and 65536 is refused before the cast could wrap it to 0.
  if (text.empty() || *end != '\0' || number > 0xFFFF) {
    error = "not a selector (0 to 65535): " + text;
    return false;
  }
  selector = std::uint16_t(number);
  return true;
}

// "TAG=REST": false when there is no '=' or no tag name.
bool SplitTag(const std::string &value, std::string &tag, std::string &rest, std::string &error) {
  // The first '=' splits, so TAG=a=b leaves a=b as the rest. An empty rest passes, which lets
  // --set-text TAG= set an empty text.
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos || equals == 0) {
    error = "expected TAG=...: " + value;
    return false;
  }
  tag = value.substr(0, equals);
  rest = value.substr(equals + 1);
  return true;
}

// "SPEC[,SEL]" of one PLC value.
bool ParseLinkSpec(const std::string &text, bool selectorNeeded, VarSpec &spec, bool &hasSelector,
                   std::uint16_t &selector, std::string &error) {
  // The last comma splits off the selector, so earlier commas stay in the PLC part. Even where the
  // selector is optional, a comma announces one, and text after it that is no number is an error.
  // Without a comma, selector keeps the caller's value.
  const std::size_t comma = text.rfind(',');
  hasSelector = comma != std::string::npos;
  if (selectorNeeded && !hasSelector) {
    error = "a selector is needed: " + text;
    return false;
  }
  if (hasSelector && !ParseSelector(text.substr(comma + 1), selector, error))
    return false;
  if (!ParseVarSpec(text.substr(0, hasSelector ? comma : text.size()), spec, error))
    return false;
  if (spec.count != 1) {
    error = "a link moves one value: " + text;
    return false;
  }
  return true;
}

bool TagIndex(const std::string &name, std::uint16_t &tag) {
  tag = ProcessTags().Index(name);
  if (tag != kNoTag)
    return true;
  std::fprintf(stderr, "HMI.EXE: no tag %s\n", name.c_str());
  return false;
}

bool Loaded(bool present, const char *name) {
  if (present)
    return true;
  std::fprintf(stderr, "HMI.EXE: no extension plug-in exports %s\n", name);
  return false;
}

// Says nothing for status 0 and returns nothing, so a bad status does not stop the caller. ExtArg
// passes an empty tag because its call belongs to no tag.
void ReportStatus(const char *routine, const std::string &tag, std::uint16_t selector,
                  std::int16_t status) {
  if (status == 0)
    return;
  if (tag.empty())
    std::fprintf(stderr, "HMI.EXE: %s selector %u: status %d\n", routine, unsigned(selector),
                 int(status));
  else
    std::fprintf(stderr, "HMI.EXE: %s of %s selector %u: status %d\n", routine, tag.c_str(),
                 unsigned(selector), int(status));
}

bool Succeeded(const char *what, const std::string &text, const RequestResult &result) {
  if (result.code == 0)
    return true;
  std::fprintf(stderr, "HMI.EXE: %s %s failed (%d)\n", what, text.c_str(), int(result.code));
  for (const std::string &line : result.errorTexts)
    std::fputs(line.c_str(), stderr);
  return false;
}

// The tag as the tag file writes it.
std::string TagLine(const std::string &name, std::uint16_t tag) {
  double value = 0.0;
  std::string text;
  if (ProcessTags().GetValue(tag, value))
    return name + " = " + FormatValue(value);
  ProcessTags().GetText(tag, text);
  return name + " = \"" + text + "\"";
}

ExtCommand Link(const std::string &name, const std::string &specText, const VarSpec &spec,
                bool hasSelector, std::uint16_t selector) {
  return {[=](HmiDriver &runtime, unsigned timeoutMs) {
            std::uint16_t tag;
            if (!TagIndex(name, tag))
              return false;
            const RequestResult read = runtime.Read(spec, timeoutMs);
            if (!Succeeded("link read", specText, read))
              return false;
            double value = read.values.empty() ? 0.0 : read.values[0];
            // Without a selector the PLC value is stored as it came, and no extension plug-in is
            // needed.
            if (hasSelector) {
              const ExtConvFn convert = runtime.routines().extVarToIntConv;
              if (!Loaded(convert != nullptr, kExtVarToIntConvExport))
                return false;
              std::int16_t status = 0;
              // The returned value is stored even when status is not 0; the status is only
              // reported.
              value = convert(value, selector, tag, &status);
              ReportStatus(kExtVarToIntConvExport, name, selector, status);
            }
            if (ProcessTags().SetValue(tag, value))
              return true;
            std::fprintf(stderr, "HMI.EXE: %s is no numeric tag\n", name.c_str());
            return false;
          },
          true};
}

ExtCommand LinkWrite(const std::string &name, const std::string &specText, const VarSpec &spec,
                     std::uint16_t selector) {
  return {[=](HmiDriver &runtime, unsigned timeoutMs) {
            std::uint16_t tag;
            if (!TagIndex(name, tag))
              return false;
            double value = 0.0;
            if (!ProcessTags().GetValue(tag, value)) {
              std::fprintf(stderr, "HMI.EXE: %s is no numeric tag\n", name.c_str());
              return false;
            }
            const ExtConvFn convert = runtime.routines().extIntToPlcConv;
            if (!Loaded(convert != nullptr, kExtIntToPlcConvExport))
              return false;
            std::int16_t status = 0;
            // The captured spec is const inside the closure, so each run fills a copy. One value
            // is enough because ParseLinkSpec lets only a count of 1 through.
            VarSpec write = spec;
            write.values = {convert(value, selector, tag, &status)};
            ReportStatus(kExtIntToPlcConvExport, name, selector, status);
            return Succeeded("link write", specText, runtime.Write(write, timeoutMs));
          },
          true};
}

ExtCommand ExtArg(std::uint16_t selector) {
  // The returned double is dropped and a nonzero status is only reported, so this command fails
  // just when no loaded plug-in exports the routine.
  return {[selector](HmiDriver &runtime, unsigned) {
            const ExtArgSetFn set = runtime.routines().extArgSet;
            if (!Loaded(set != nullptr, kExtArgSetExport))
              return false;
            std::int16_t status = 0;
            set(0.0, selector, 0, 0, &status);
            ReportStatus(kExtArgSetExport, "", selector, status);
            return true;
          },
          selector == 1};
}

ExtCommand SetText(const std::string &name, const std::string &text) {
  return {[=](HmiDriver &, unsigned) {
            std::uint16_t tag;
            if (!TagIndex(name, tag))
              return false;
            if (ProcessTags().SetText(tag, text))
              return true;
            std::fprintf(stderr, "HMI.EXE: %s is no text tag\n", name.c_str());
            return false;
          },
          false};
}

ExtCommand PrintTag(const std::string &name) {
  // The closure's captures are const when it runs, and std::function may copy it, so the last line
  // lives behind a shared pointer that all copies see. It starts empty, which no tag line can be,
  // so the first run prints.
  auto last = std::make_shared<std::string>();
  return {[name, last](HmiDriver &, unsigned) {
            std::uint16_t tag;
            if (!TagIndex(name, tag))
              return false;
            const std::string line = TagLine(name, tag);
            if (line != *last) {
              std::printf("%s\n", line.c_str());
              // Flushed at once so that a reader on a pipe sees each change during a watch, not
              // when the buffer fills.
              std::fflush(stdout);
              *last = line;
            }
            return true;
          },
          true};
}

ExtCommand Versions() {
  return {[](HmiDriver &runtime, unsigned) {
            const ExtensionRoutines &routines = runtime.routines();
            // Both routines are checked before anything is printed, so a missing one leaves no
            // half output. If both are missing, only the first is reported.
            if (!Loaded(routines.verPlcRoutine != nullptr, kVerPlcRoutineExport) ||
                !Loaded(routines.verParRoutine != nullptr, kVerParRoutineExport))
              return false;
            std::printf("%s = %s\n%s = %s\n", kVerPlcRoutineExport, routines.verPlcRoutine(),
                        kVerParRoutineExport, routines.verParRoutine());
            std::fflush(stdout);
            return true;
          },
          false};
}

} // namespace

bool ParseExtCommand(const std::string &option, const std::string &value, ExtCommand &command,
                     std::string &error) {
  std::string tag, rest;
  VarSpec spec;
  bool hasSelector = false;
  std::uint16_t selector = 0;
  if (option == "--link" || option == "--link-write") {
    const bool write = option == "--link-write";
    // The spec is parsed only if the tag split worked, so error keeps the first failure. write
    // also serves as selectorNeeded, since LinkWrite converts every value.
    if (SplitTag(value, tag, rest, error) &&
        ParseLinkSpec(rest, write, spec, hasSelector, selector, error))
      command = write ? LinkWrite(tag, rest, spec, selector)
                      : Link(tag, rest, spec, hasSelector, selector);
  } else if (option == "--ext-arg") {
    if (ParseSelector(value, selector, error))
      command = ExtArg(selector);
  } else if (option == "--set-text") {
    if (SplitTag(value, tag, rest, error))
      command = SetText(tag, rest);
  } else if (option == "--print-tag") {
    command = PrintTag(value);
  } else if (option == kVersionsOption) {
    command = Versions();
  } else {
    return false;
  }
  return true;
}

} // namespace hmi
