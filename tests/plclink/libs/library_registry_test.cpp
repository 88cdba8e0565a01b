// The two name registries against the lists of names programs may import,
// written here from the library's description: every name binds, the table
// answers before the second registry, near misses bind nothing, and built
// libraries bind their own entries.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plclink/fieldio/canopen_client/can_library.h"
#include "plclink/fieldio/sio/sio_library.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/system_events.h"
#include "plclink/libs/iec_blocks.h"
#include "plclink/libs/iec_conversions.h"
#include "plclink/libs/iec_strings.h"
#include "plclink/libs/integer_division.h"
#include "plclink/libs/library_placeholders.h"
#include "plclink/libs/library_registry.h"
#include "plclink/libs/real_arithmetic.h"
#include "plclink/libs/real_functions.h"
#include "plclink/libs/sys_com.h"
#include "plclink/libs/sys_dir.h"
#include "plclink/libs/sys_file.h"
#include "plclink/libs/sys_mem.h"
#include "plclink/libs/sys_port.h"
#include "plclink/libs/sys_sock.h"
#include "plclink/libs/sys_time.h"
#include "plclink/libs/syscall.h"

namespace {

// Splits at any whitespace, line breaks included, so the raw-string lists can be wrapped freely
// without changing their content. Runs of blanks give no empty words, while order and duplicates
// are kept, which the row-by-row comparisons and the count of distinct names rely on.
std::vector<std::string> Words(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  // The extraction itself is the loop condition: it fails only when no word is left, so a last
  // word that ends right at the closing quote is still stored.
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

// The table's rows in their stored order.
const std::vector<std::string> kTableNames = Words(R"(
  real_add real_sub real_mul real_div real_eq real_ne real_lt real_le real_gt real_ge
  real_to_long long_to_real real_to_ulong ulong_to_real
  CONCAT CTD CTDinit CTU CTUinit CTUD CTUDinit DELETE F_TRIG F_TRIGinit FIND INSERT LEFT LEN
  LIMIT MID R_TRIG R_TRIGinit REPLACE RIGHT RS RSinit SEMA SEMAinit SR SRinit TOF TOFinit TON
  TONinit TP TPinit RTC RTCinit
  __gettime real_to_dword real_to_string string_to_real real_abs long_div long_div_signed
  long_mod long_mod_signed SIN COS TAN ATAN ASIN ACOS LN LOG EXP SQRT TRUNC EXPT any_to_string
  string_to_any GetTime
  SysFileOpen SysFileClose SysFileRead SysFileWrite SysFileDelete SysFileCopy SysFileEOF
  SysFileGetPos SysFileSetPos SysFileGetSize SysFileGetTime SysFileRename FILETIMEinit
  ShmOpen ShmRead ShmWrite ShmTrigger
  SysPortIn SysPortInW SysPortInD SysPortOut SysPortOutW SysPortOutD
  SysCallbackRegister SysCallbackUnregister
  SysComClose SysComGetVersion2300 SysComOpen SysComRead COMSETTINGSinit SysComSetSettings
  COMSETTINGSEXinit SysComSetSettingsEx SysComWrite
  CurTime CurTimeinit CurTimeEx CurTimeExinit SysTime64init SystemTimeDateinit
  SysDirOpen SysDirRead SysDirCreate SysDirRemove SysDirRename DIRFILETIMEinit
  DIRECTORY_INFOinit)");

// The second registry's names in its order.
const std::vector<std::string> kResolvedNames = Words(R"(
  PRTANA PRTREAL PRTMSG PMCLL COUNT2 INP OUTP IoUpdateInputs IoUpdateOutputs ExecCallbackPrg
  E2PROM SYSCALL SYSCALLinit
  CBUSUNI CBHWDEF CBUSINST CBUSRUN CBUSCMD CBDEVINS CBIDTDEF CBDEVUNI CBCLRSDO CBSRDPAR CBSWRPAR
  CBSDOSTA CBGETPAR CBUSSYNC CBTXPDO CBTXPDOinit CBTXPDOL CBTXPDOLinit CBRXPDO CBRXPDOinit
  CBRXPDOL CBRXPDOLinit CBTXTELE CBTXTELEinit CBSTATE CBSTATEinit CBErrProtInit
  CBErrProtEventInfo CBErrProtEventInfoinit
  SIOCMD SIOINIT SIOTX SIORX SIORXinit SIOTXBIN SIORXBIN SIORXBINinit
  SysMemAlloc SysMemCmp SysMemCpy SysMemMove SysMemSet SysMemFree SysMemSwap
  SysComSettings SysComGetVersion1000
  SysSockCreate SysSockClose SysSockSetOption SysSockGetOption SysSockBind SysSockGetHostName
  SysSockGetHostByName SysSockInetNtoa SysSockInetAddr SysSockHtons SysSockHtonl SysSockNtohs
  SysSockNtohl SysSockListen SysSockAccept SysSockSetIPAddress SysSockConnect SysSockSelect
  SysSockShutdown SysSockIoctl SysSockRecv SysSockSend SysSockRecvFrom SysSockSendTo INADDRinit
  SOCKADDRESSinit SOCKET_LINGERinit SOCKET_FD_SETinit SOCKET_TIMEVALinit)");

// Registry entries are 32-bit words, so a function's address goes through uintptr_t and is then
// narrowed to compare with them. The template deduces the function's type, so entries of differing
// signatures need no cast at the call.
template <class F> std::uint32_t Address(F *function) {
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(function));
}

// The lookup LinkExternals makes: the table, then the second registry.
std::uint32_t Bind(const std::string &name) {
  // An entry of 0 means the name was not found, so the second registry is asked only after a miss
  // in the table.
  if (std::uint32_t entry = ExternalTableFind(name.c_str()))
    return entry;
  // A 0 from here means that neither registry knows the name.
  return ExternalResolveByName(name.c_str());
}

TEST(LibraryRegistry, TableHoldsItsRowsInOrderAndEndsWithAnEmptyRow) {
  // This must stop the test on a mismatch, because the loop indexes the name list by the table's
  // row count and would read past the end of a shorter list.
  ASSERT_EQ(kTableNames.size(), kExternalTableRows);
  for (std::size_t row = 0; row < kExternalTableRows; ++row) {
    const ExternalFunctionRow &r = ExternalFunctionTable[row];
    EXPECT_EQ(std::string(r.name), kTableNames[row]) << "row " << row;
    // A row with entry 0 could not be told from a failed lookup, so its name would count as
    // unbound even though it is stored.
    EXPECT_NE(r.entry, 0u) << kTableNames[row];
    // The name field is NUL-padded to its end.
    for (std::size_t at = std::strlen(r.name); at < sizeof r.name; ++at)
      ASSERT_EQ(r.name[at], 0) << kTableNames[row];
  }
  // The array holds one row more than kExternalTableRows; the row at that index is the terminator,
  // with an empty name and a zero entry.
  EXPECT_EQ(ExternalFunctionTable[kExternalTableRows].name[0], 0);
  EXPECT_EQ(ExternalFunctionTable[kExternalTableRows].entry, 0u);
}

// Checks the registries in both directions: each name is found in its own registry and missed by
// the other. As the two lists are disjoint, the order of the two lookups in Bind cannot change
// which entry a listed name gets.
TEST(LibraryRegistry, EveryNameBindsAndTheTableAnswersFirst) {
  ASSERT_EQ(kResolvedNames.size(), kExternalResolveNames);
  std::set<std::string> all(kTableNames.begin(), kTableNames.end());
  all.insert(kResolvedNames.begin(), kResolvedNames.end());
  // The table lists 119 names and the second registry 88, and 119 + 88 = 207. The set drops
  // duplicates, so a name repeated within a list or present in both would make the size smaller. A
  // name added to either list changes this number too.
  EXPECT_EQ(all.size(), 207u);
  for (std::size_t i = 0; i < kResolvedNames.size(); ++i) {
    EXPECT_EQ(std::string(ExternalResolveName(i)), kResolvedNames[i]);
    // The table has to miss here, or Bind would return its entry and never reach the second
    // registry.
    EXPECT_EQ(ExternalTableFind(kResolvedNames[i].c_str()), 0u) << kResolvedNames[i];
    EXPECT_NE(ExternalResolveByName(kResolvedNames[i].c_str()), 0u) << kResolvedNames[i];
  }
  for (std::size_t row = 0; row < kTableNames.size(); ++row) {
    const std::string &name = kTableNames[row];
    // Looking a name up must give the entry of the very row that stores it, so an earlier row with
    // the same name but another entry would show up here.
    EXPECT_EQ(ExternalTableFind(name.c_str()), ExternalFunctionTable[row].entry) << name;
    EXPECT_EQ(ExternalResolveByName(name.c_str()), 0u) << name;
  }
}

TEST(LibraryRegistry, AliasesShareOneEntry) {
  // Both names are rows of the table. Equality alone would also hold if both lookups gave 0, so
  // the next check ties the shared entry to the real function.
  EXPECT_EQ(Bind("__gettime"), Bind("GetTime"));
  EXPECT_EQ(Bind("GetTime"), Address(&GetTime));
  // This pair spans the registries: SysComSettings comes from the second one, SysComSetSettings
  // from the table.
  EXPECT_EQ(Bind("SysComSettings"), Bind("SysComSetSettings"));
}

// The other tests mostly ask for a nonzero entry; this one compares addresses, so two names with
// swapped entries are noticed. It samples names from both registries rather than listing them all.
TEST(LibraryRegistry, BuiltLibrariesBindTheirOwnEntries) {
  EXPECT_EQ(Bind("SysFileOpen"), Address(&SysFileOpen));
  EXPECT_EQ(Bind("SysFileRename"), Address(&SysFileRename));
  EXPECT_EQ(Bind("FILETIMEinit"), Address(&FILETIMEinit));
  EXPECT_EQ(Bind("SysDirRead"), Address(&SysDirRead));
  EXPECT_EQ(Bind("DIRECTORY_INFOinit"), Address(&DIRECTORY_INFOinit));
  EXPECT_EQ(Bind("SysCallbackRegister"), Address(&SysCallbackRegister));
  EXPECT_EQ(Bind("SysCallbackUnregister"), Address(&SysCallbackUnregister));
  EXPECT_EQ(Bind("real_add"), Address(&real_add));
  EXPECT_EQ(Bind("real_to_dword"), Address(&real_to_dword));
  EXPECT_EQ(Bind("long_mod_signed"), Address(&long_mod_signed));
  EXPECT_EQ(Bind("EXPT"), Address(&EXPT));
  EXPECT_EQ(Bind("TRUNC"), Address(&TRUNC));
  EXPECT_EQ(Bind("SYSCALL"), Address(&SYSCALL));
  EXPECT_EQ(Bind("SYSCALLinit"), Address(&SYSCALLinit));
  EXPECT_EQ(Bind("SIOTX"), Address(&SIOTX));
  EXPECT_EQ(Bind("SIORXBINinit"), Address(&SIORXBINinit));
  EXPECT_EQ(Bind("CBUSUNI"), Address(&CBUSUNI));
  EXPECT_EQ(Bind("CBDEVINS"), Address(&CBDEVINS));
  EXPECT_EQ(Bind("CBGETPAR"), Address(&CBGETPAR));
  EXPECT_EQ(Bind("CBTXPDOL"), Address(&CBTXPDOL));
  EXPECT_EQ(Bind("CBRXPDOinit"), Address(&CBRXPDOinit));
  EXPECT_EQ(Bind("CBErrProtEventInfo"), Address(&CBErrProtEventInfo));
  EXPECT_EQ(Bind("CBErrProtEventInfoinit"), Address(&CBErrProtEventInfoinit));
  EXPECT_EQ(Bind("PMCLL"), Address(&PMCLL));
  EXPECT_EQ(Bind("CONCAT"), Address(&CONCAT));
  EXPECT_EQ(Bind("RTCinit"), Address(&RTCinit));
  EXPECT_EQ(Bind("real_to_string"), Address(&real_to_string));
  EXPECT_EQ(Bind("string_to_any"), Address(&string_to_any));
  EXPECT_EQ(Bind("SysSockCreate"), Address(&SysSockCreate));
  EXPECT_EQ(Bind("SOCKET_TIMEVALinit"), Address(&SOCKET_TIMEVALinit));
  EXPECT_EQ(Bind("SysComOpen"), Address(&SysComOpen));
  EXPECT_EQ(Bind("SysComSettings"), Address(&SysComSetSettings));
  EXPECT_EQ(Bind("SysMemSwap"), Address(&SysMemSwap));
  EXPECT_EQ(Bind("SysPortOutD"), Address(&SysPortOutD));
  EXPECT_EQ(Bind("INP"), Address(&INP));
  EXPECT_EQ(Bind("CurTimeEx"), Address(&CurTimeEx));
  EXPECT_EQ(Bind("SystemTimeDateinit"), Address(&SystemTimeDateinit));
  // A placeholder is a real function with a nonzero address, so these names count as bound, and
  // several names may share one. Giving such a name its own implementation means changing its
  // expectation here.
  EXPECT_EQ(Bind("E2PROM"), Address(&PlaceholderZero));
  EXPECT_EQ(Bind("PRTMSG"), Address(&PlaceholderZero));
  EXPECT_EQ(Bind("IoUpdateOutputs"), Address(&PlaceholderFalse));
  // ShmTrigger is a table row while IoUpdateOutputs is resolved by the second registry, yet both
  // lead to the same placeholder.
  EXPECT_EQ(Bind("ShmTrigger"), Address(&PlaceholderFalse));
}

TEST(LibraryRegistry, NearMissesBindNothing) {
  // Matching must be exact: these names differ from stored ones by case, a missing or added
  // character, a trailing blank or an init suffix that SIOINIT does not have. The empty name must
  // not bind either, although the table's last row has an empty name.
  for (const char *name : {"concat", "Concat", "CONCA", "CONCATx", "CONCAT ", "SysFile",
                           "SysFileOpenX", "sysfileopen", "SIOINI", "SIOINITinit", "SysSockSendToX",
                           "", "real_ad", "GETTIME", "_gettime", "SysComSetting"})
    EXPECT_EQ(Bind(name), 0u) << '"' << name << '"';
  // Longer than any name field can hold, with a stored name as its prefix.
  const std::string longName = "SysSockGetHostByName" + std::string(40, 'x');
  // The stored name has 20 characters and this one 60. A comparison that stopped at the end of the
  // stored name would take it for a match.
  EXPECT_EQ(Bind(longName), 0u);
}

} // namespace
