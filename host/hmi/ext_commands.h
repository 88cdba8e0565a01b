#pragma once
// HMI.EXE's options for the tags and the extension plug-ins:
//   --link TAG=SPEC[,SEL]       read the PLC variable SPEC (one value); with
//                               SEL pass it through ExtVarToIntConv(value,
//                               SEL, index of TAG, &status); store the result
//                               in the numeric tag TAG
//   --link-write TAG=SPEC,SEL   pass TAG's value through ExtIntToPlcConv(
//                               value, SEL, index of TAG, &status) and write
//                               the result to SPEC
//   --ext-arg SEL               ExtArgSet(0, SEL, 0, 0, &status)
//   --set-text TAG=TEXT         give the text tag TAG a text
//   --print-tag TAG             print "TAG = VALUE" (a text in quotes)
//   --versions                  print the plug-ins' version texts
// They run in command-line order with the reads and writes. Watch rounds
// repeat the links, "--ext-arg 1" and the --print-tags, which print only
// when their line changed. A status other than 0 is reported on stderr with
// the tag and selector, and the run goes on.

#include <functional>
#include <string>

#include "host/hmi/driver_host.h"

namespace hmi {

struct ExtCommand {
  // False ends the run (the reason is on stderr): an unknown tag, a missing
  // plug-in, a failed PLC request.
  std::function<bool(HmiDriver &runtime, unsigned timeoutMs)> run;
  bool repeats = false; // runs again in every watch round
};

// True when option is one of these. Then command holds it, or has no run
// and error says what is wrong with value.
bool ParseExtCommand(const std::string &option, const std::string &value, ExtCommand &command,
                     std::string &error);

// The options that take no value.
constexpr const char *kVersionsOption = "--versions";

extern const char kExtCommandUsage[];

} // namespace hmi
