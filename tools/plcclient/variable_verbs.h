#pragma once
// The variable verbs of plcclient: symbol lookup (83), reads and writes by
// address descriptors (70, 71), the monitoring list (20, then 5), one-time
// writes (6) and forcing (32, 33), written from the wire format.
//
// A variable on the command line is a symbol name (looked up first), a
// place SEG:OFFSET:SIZE (a PLC segment: 0 M, 1 I, 2 Q, 3 retain, 4 GV; size
// 0 is a bit and its offset counts bits) or @ADDRESS:SIZE (an absolute
// address; size 0 is bit 0 of that byte).

#include <cstdint>
#include <string>
#include <vector>

namespace plcclient {

struct Variable {
  std::string text; // as given, without its value
  bool symbol = false;
  bool absolute = false;
  std::uint16_t segment = 0;
  std::uint32_t offset = 0; // bits for size 0
  std::uint32_t size = 0;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> value; // of an assignment, little-endian
};

// VAR, or VAR=VALUE when `assignment`: VALUE is an integer (decimal or 0x
// hex, negative allowed) that fits the size, 0 or 1 for a bit. A symbol's
// value is checked once its size is known (SymbolsResolve). False with the
// reason in `error`.
bool VariableParse(const std::string &text, bool assignment, Variable &variable,
                   std::string &error);

// The variable as given, without its value.
std::string VariableName(const Variable &v);
// A value of the variable's size as text: a bit 0 or 1; 1, 2, 4 and 8
// bytes unsigned; other sizes in hex bytes.
std::string VariableValueText(const Variable &v, const std::uint8_t *value);
// The area word (a segment, or bit 15 and the upper half of an absolute
// address) and the offset (bits for a bit) that name the variable in the
// area-word form; false when that form cannot name it.
bool VariableAreaPlace(const Variable &v, std::uint32_t &area, std::uint32_t &offset);

// Whether any variable is a symbol name.
bool AnySymbol(const std::vector<Variable> &variables);
// Service 83 for the symbol names among the variables.
std::vector<std::uint8_t> LookupRequest(const std::vector<Variable> &variables);
// Takes the addresses of the lookup's answer into the symbols and the
// project id into *projectId; checks the values of assignments against the
// sizes. False (reason in `error`) when the PLC refused or a name is
// unknown.
bool SymbolsResolve(const std::vector<std::uint8_t> &answer, std::vector<Variable> &variables,
                    std::uint32_t *projectId, std::string &error);
// One line per looked-up name: "NAME segment S offset O size Z".
std::string LookupText(const std::vector<Variable> &variables, std::uint32_t projectId);

// Service 70 (read), with the project id when given.
std::vector<std::uint8_t> ReadRequest(const std::vector<Variable> &variables,
                                      const std::uint32_t *projectId);
// Service 71 (write) of the assignments.
std::vector<std::uint8_t> WriteRequest(const std::vector<Variable> &variables);
// Service 20 (monitoring list), 6 (write) or 32 (force) in the VarRef6 form:
// false (reason in `error`) for a variable that form cannot name.
bool MonitorRequest(const std::vector<Variable> &variables, std::vector<std::uint8_t> &request,
                    std::string &error);
bool WriteListRequest(std::uint8_t code, const std::vector<Variable> &variables,
                      std::vector<std::uint8_t> &request, std::string &error);

// "NAME = VALUE" lines (a bit as 0 or 1; 1, 2, 4 and 8 bytes unsigned; other
// sizes in hex bytes; "NAME invalid" where the PLC had no value) of a read
// answer (70) or a monitoring answer (5). False (reason in `error`) when
// the PLC refused or the answer is malformed; *allValid tells whether every
// value was valid.
bool ReadAnswerText(const std::vector<std::uint8_t> &answer, const std::vector<Variable> &variables,
                    std::string &text, bool *allValid, std::string &error);
bool MonitorAnswerText(const std::vector<std::uint8_t> &answer,
                       const std::vector<Variable> &variables, std::string &text, bool *allValid,
                       std::string &error);
// The status word of a write, force or release answer as text ("ok" or
// the reason); false unless the status is 0.
bool StatusText(const std::vector<std::uint8_t> &answer, std::string &text);

} // namespace plcclient
