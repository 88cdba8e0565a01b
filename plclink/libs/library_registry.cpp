/*
 * Maps the function names a PLC program imports to the entry addresses of the code that serves
 * them. The names are split over two constant arrays, each with its own search function, and
 * neither search falls through to the other, so a caller that wants every name has to ask both.
 * Both searches share one exact name comparison and answer 0 for an unknown name. The second array
 * is private to its namespace, so its names can also be listed by index. Nothing here changes at
 * run time.
 */
#include "plclink/libs/library_registry.h"

#include <cstring>

#include "plclink/fieldio/canopen_client/can_library.h"
#include "plclink/fieldio/sio/sio_library.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/kernel/system_events.h"
#include "plclink/libs/iec_blocks.h"
#include "plclink/libs/iec_conversions.h"
#include "plclink/libs/iec_strings.h"
#include "plclink/libs/integer_division.h"
#include "plclink/libs/library_placeholders.h"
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

// The extra element is the closing row with entry 0, which ends the search. A new row goes before
// it and needs kExternalTableRows raised by one, otherwise the initialiser no longer fits the
// array. No row in between may have entry 0, since it would hide all rows after it. Several names
// may share an entry: __gettime and GetTime lead to the same function, and the three Shm calls
// that return a number lead to PlaceholderZero. Such placeholder names are therefore found like
// any other.
const ExternalFunctionRow ExternalFunctionTable[kExternalTableRows + 1] = {
    // REAL operators and conversions.
    {"real_add", PLC_ENTRY_ADDRESS(real_add)},
    {"real_sub", PLC_ENTRY_ADDRESS(real_sub)},
    {"real_mul", PLC_ENTRY_ADDRESS(real_mul)},
    {"real_div", PLC_ENTRY_ADDRESS(real_div)},
    {"real_eq", PLC_ENTRY_ADDRESS(real_eq)},
    {"real_ne", PLC_ENTRY_ADDRESS(real_ne)},
    {"real_lt", PLC_ENTRY_ADDRESS(real_lt)},
    {"real_le", PLC_ENTRY_ADDRESS(real_le)},
    {"real_gt", PLC_ENTRY_ADDRESS(real_gt)},
    {"real_ge", PLC_ENTRY_ADDRESS(real_ge)},
    {"real_to_long", PLC_ENTRY_ADDRESS(real_to_long)},
    {"long_to_real", PLC_ENTRY_ADDRESS(long_to_real)},
    {"real_to_ulong", PLC_ENTRY_ADDRESS(real_to_ulong)},
    {"ulong_to_real", PLC_ENTRY_ADDRESS(ulong_to_real)},
    // IEC standard functions and function blocks, each block before its initialiser.
    {"CONCAT", PLC_ENTRY_ADDRESS(CONCAT)},
    {"CTD", PLC_ENTRY_ADDRESS(CTD)},
    {"CTDinit", PLC_ENTRY_ADDRESS(CTDinit)},
    {"CTU", PLC_ENTRY_ADDRESS(CTU)},
    {"CTUinit", PLC_ENTRY_ADDRESS(CTUinit)},
    {"CTUD", PLC_ENTRY_ADDRESS(CTUD)},
    {"CTUDinit", PLC_ENTRY_ADDRESS(CTUDinit)},
    {"DELETE", PLC_ENTRY_ADDRESS(DELETE)},
    {"F_TRIG", PLC_ENTRY_ADDRESS(F_TRIG)},
    {"F_TRIGinit", PLC_ENTRY_ADDRESS(F_TRIGinit)},
    {"FIND", PLC_ENTRY_ADDRESS(FIND)},
    {"INSERT", PLC_ENTRY_ADDRESS(INSERT)},
    {"LEFT", PLC_ENTRY_ADDRESS(LEFT)},
    {"LEN", PLC_ENTRY_ADDRESS(LEN)},
    {"LIMIT", PLC_ENTRY_ADDRESS(LIMIT)},
    {"MID", PLC_ENTRY_ADDRESS(MID)},
    {"R_TRIG", PLC_ENTRY_ADDRESS(R_TRIG)},
    {"R_TRIGinit", PLC_ENTRY_ADDRESS(R_TRIGinit)},
    {"REPLACE", PLC_ENTRY_ADDRESS(REPLACE)},
    {"RIGHT", PLC_ENTRY_ADDRESS(RIGHT)},
    {"RS", PLC_ENTRY_ADDRESS(RS)},
    {"RSinit", PLC_ENTRY_ADDRESS(RSinit)},
    {"SEMA", PLC_ENTRY_ADDRESS(SEMA)},
    {"SEMAinit", PLC_ENTRY_ADDRESS(SEMAinit)},
    {"SR", PLC_ENTRY_ADDRESS(SR)},
    {"SRinit", PLC_ENTRY_ADDRESS(SRinit)},
    {"TOF", PLC_ENTRY_ADDRESS(TOF)},
    {"TOFinit", PLC_ENTRY_ADDRESS(TOFinit)},
    {"TON", PLC_ENTRY_ADDRESS(TON)},
    {"TONinit", PLC_ENTRY_ADDRESS(TONinit)},
    {"TP", PLC_ENTRY_ADDRESS(TP)},
    {"TPinit", PLC_ENTRY_ADDRESS(TPinit)},
    {"RTC", PLC_ENTRY_ADDRESS(RTC)},
    {"RTCinit", PLC_ENTRY_ADDRESS(RTCinit)},
    // Time, mathematics and conversions.
    {"__gettime", PLC_ENTRY_ADDRESS(GetTime)},
    {"real_to_dword", PLC_ENTRY_ADDRESS(real_to_dword)},
    {"real_to_string", PLC_ENTRY_ADDRESS(real_to_string)},
    {"string_to_real", PLC_ENTRY_ADDRESS(string_to_real)},
    {"real_abs", PLC_ENTRY_ADDRESS(real_abs)},
    {"long_div", PLC_ENTRY_ADDRESS(long_div)},
    {"long_div_signed", PLC_ENTRY_ADDRESS(long_div_signed)},
    {"long_mod", PLC_ENTRY_ADDRESS(long_mod)},
    {"long_mod_signed", PLC_ENTRY_ADDRESS(long_mod_signed)},
    {"SIN", PLC_ENTRY_ADDRESS(SIN)},
    {"COS", PLC_ENTRY_ADDRESS(COS)},
    {"TAN", PLC_ENTRY_ADDRESS(TAN)},
    {"ATAN", PLC_ENTRY_ADDRESS(ATAN)},
    {"ASIN", PLC_ENTRY_ADDRESS(ASIN)},
    {"ACOS", PLC_ENTRY_ADDRESS(ACOS)},
    {"LN", PLC_ENTRY_ADDRESS(LN)},
    {"LOG", PLC_ENTRY_ADDRESS(LOG)},
    {"EXP", PLC_ENTRY_ADDRESS(EXP)},
    {"SQRT", PLC_ENTRY_ADDRESS(SQRT)},
    {"TRUNC", PLC_ENTRY_ADDRESS(TRUNC)},
    {"EXPT", PLC_ENTRY_ADDRESS(EXPT)},
    {"any_to_string", PLC_ENTRY_ADDRESS(any_to_string)},
    {"string_to_any", PLC_ENTRY_ADDRESS(string_to_any)},
    {"GetTime", PLC_ENTRY_ADDRESS(GetTime)},
    // Files.
    {"SysFileOpen", PLC_ENTRY_ADDRESS(SysFileOpen)},
    {"SysFileClose", PLC_ENTRY_ADDRESS(SysFileClose)},
    {"SysFileRead", PLC_ENTRY_ADDRESS(SysFileRead)},
    {"SysFileWrite", PLC_ENTRY_ADDRESS(SysFileWrite)},
    {"SysFileDelete", PLC_ENTRY_ADDRESS(SysFileDelete)},
    {"SysFileCopy", PLC_ENTRY_ADDRESS(SysFileCopy)},
    {"SysFileEOF", PLC_ENTRY_ADDRESS(SysFileEOF)},
    {"SysFileGetPos", PLC_ENTRY_ADDRESS(SysFileGetPos)},
    {"SysFileSetPos", PLC_ENTRY_ADDRESS(SysFileSetPos)},
    {"SysFileGetSize", PLC_ENTRY_ADDRESS(SysFileGetSize)},
    {"SysFileGetTime", PLC_ENTRY_ADDRESS(SysFileGetTime)},
    {"SysFileRename", PLC_ENTRY_ADDRESS(SysFileRename)},
    {"FILETIMEinit", PLC_ENTRY_ADDRESS(FILETIMEinit)},
    // Shared memory.
    {"ShmOpen", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"ShmRead", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"ShmWrite", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"ShmTrigger", PLC_ENTRY_ADDRESS(PlaceholderFalse)},
    // Port access.
    {"SysPortIn", PLC_ENTRY_ADDRESS(SysPortIn)},
    {"SysPortInW", PLC_ENTRY_ADDRESS(SysPortInW)},
    {"SysPortInD", PLC_ENTRY_ADDRESS(SysPortInD)},
    {"SysPortOut", PLC_ENTRY_ADDRESS(SysPortOut)},
    {"SysPortOutW", PLC_ENTRY_ADDRESS(SysPortOutW)},
    {"SysPortOutD", PLC_ENTRY_ADDRESS(SysPortOutD)},
    // System-event callbacks.
    {"SysCallbackRegister", PLC_ENTRY_ADDRESS(SysCallbackRegister)},
    {"SysCallbackUnregister", PLC_ENTRY_ADDRESS(SysCallbackUnregister)},
    // Serial ports.
    {"SysComClose", PLC_ENTRY_ADDRESS(SysComClose)},
    {"SysComGetVersion2300", PLC_ENTRY_ADDRESS(SysComGetVersion2300)},
    {"SysComOpen", PLC_ENTRY_ADDRESS(SysComOpen)},
    {"SysComRead", PLC_ENTRY_ADDRESS(SysComRead)},
    {"COMSETTINGSinit", PLC_ENTRY_ADDRESS(COMSETTINGSinit)},
    {"SysComSetSettings", PLC_ENTRY_ADDRESS(SysComSetSettings)},
    {"COMSETTINGSEXinit", PLC_ENTRY_ADDRESS(COMSETTINGSEXinit)},
    {"SysComSetSettingsEx", PLC_ENTRY_ADDRESS(SysComSetSettingsEx)},
    {"SysComWrite", PLC_ENTRY_ADDRESS(SysComWrite)},
    // Clock.
    {"CurTime", PLC_ENTRY_ADDRESS(CurTime)},
    {"CurTimeinit", PLC_ENTRY_ADDRESS(CurTimeinit)},
    {"CurTimeEx", PLC_ENTRY_ADDRESS(CurTimeEx)},
    {"CurTimeExinit", PLC_ENTRY_ADDRESS(CurTimeExinit)},
    {"SysTime64init", PLC_ENTRY_ADDRESS(SysTime64init)},
    {"SystemTimeDateinit", PLC_ENTRY_ADDRESS(SystemTimeDateinit)},
    // Directories.
    {"SysDirOpen", PLC_ENTRY_ADDRESS(SysDirOpen)},
    {"SysDirRead", PLC_ENTRY_ADDRESS(SysDirRead)},
    {"SysDirCreate", PLC_ENTRY_ADDRESS(SysDirCreate)},
    {"SysDirRemove", PLC_ENTRY_ADDRESS(SysDirRemove)},
    {"SysDirRename", PLC_ENTRY_ADDRESS(SysDirRename)},
    {"DIRFILETIMEinit", PLC_ENTRY_ADDRESS(DIRFILETIMEinit)},
    {"DIRECTORY_INFOinit", PLC_ENTRY_ADDRESS(DIRECTORY_INFOinit)},
    {"", 0},
};

namespace {

// The second registry: the same rows, searched only for names the table
// lacks.
const ExternalFunctionRow kResolveRows[kExternalResolveNames] = {
    // Print, target and I/O placeholders and system services.
    {"PRTANA", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"PRTREAL", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"PRTMSG", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"PMCLL", PLC_ENTRY_ADDRESS(PMCLL)},
    {"COUNT2", PLC_ENTRY_ADDRESS(COUNT2)},
    {"INP", PLC_ENTRY_ADDRESS(INP)},
    {"OUTP", PLC_ENTRY_ADDRESS(OUTP)},
    {"IoUpdateInputs", PLC_ENTRY_ADDRESS(PlaceholderFalse)},
    {"IoUpdateOutputs", PLC_ENTRY_ADDRESS(PlaceholderFalse)},
    {"ExecCallbackPrg", PLC_ENTRY_ADDRESS(ExecCallbackPrg)},
    {"E2PROM", PLC_ENTRY_ADDRESS(PlaceholderZero)},
    {"SYSCALL", PLC_ENTRY_ADDRESS(SYSCALL)},
    {"SYSCALLinit", PLC_ENTRY_ADDRESS(SYSCALLinit)},
    // CANopen function blocks.
    {"CBUSUNI", PLC_ENTRY_ADDRESS(CBUSUNI)},
    {"CBHWDEF", PLC_ENTRY_ADDRESS(CBHWDEF)},
    {"CBUSINST", PLC_ENTRY_ADDRESS(CBUSINST)},
    {"CBUSRUN", PLC_ENTRY_ADDRESS(CBUSRUN)},
    {"CBUSCMD", PLC_ENTRY_ADDRESS(CBUSCMD)},
    {"CBDEVINS", PLC_ENTRY_ADDRESS(CBDEVINS)},
    {"CBIDTDEF", PLC_ENTRY_ADDRESS(CBIDTDEF)},
    {"CBDEVUNI", PLC_ENTRY_ADDRESS(CBDEVUNI)},
    {"CBCLRSDO", PLC_ENTRY_ADDRESS(CBCLRSDO)},
    {"CBSRDPAR", PLC_ENTRY_ADDRESS(CBSRDPAR)},
    {"CBSWRPAR", PLC_ENTRY_ADDRESS(CBSWRPAR)},
    {"CBSDOSTA", PLC_ENTRY_ADDRESS(CBSDOSTA)},
    {"CBGETPAR", PLC_ENTRY_ADDRESS(CBGETPAR)},
    {"CBUSSYNC", PLC_ENTRY_ADDRESS(CBUSSYNC)},
    {"CBTXPDO", PLC_ENTRY_ADDRESS(CBTXPDO)},
    {"CBTXPDOinit", PLC_ENTRY_ADDRESS(CBTXPDOinit)},
    {"CBTXPDOL", PLC_ENTRY_ADDRESS(CBTXPDOL)},
    {"CBTXPDOLinit", PLC_ENTRY_ADDRESS(CBTXPDOLinit)},
    {"CBRXPDO", PLC_ENTRY_ADDRESS(CBRXPDO)},
    {"CBRXPDOinit", PLC_ENTRY_ADDRESS(CBRXPDOinit)},
    {"CBRXPDOL", PLC_ENTRY_ADDRESS(CBRXPDOL)},
    {"CBRXPDOLinit", PLC_ENTRY_ADDRESS(CBRXPDOLinit)},
    {"CBTXTELE", PLC_ENTRY_ADDRESS(CBTXTELE)},
    {"CBTXTELEinit", PLC_ENTRY_ADDRESS(CBTXTELEinit)},
    {"CBSTATE", PLC_ENTRY_ADDRESS(CBSTATE)},
    {"CBSTATEinit", PLC_ENTRY_ADDRESS(CBSTATEinit)},
    {"CBErrProtInit", PLC_ENTRY_ADDRESS(CBErrProtInit)},
    {"CBErrProtEventInfo", PLC_ENTRY_ADDRESS(CBErrProtEventInfo)},
    {"CBErrProtEventInfoinit", PLC_ENTRY_ADDRESS(CBErrProtEventInfoinit)},
    // Serial I/O function blocks.
    {"SIOCMD", PLC_ENTRY_ADDRESS(SIOCMD)},
    {"SIOINIT", PLC_ENTRY_ADDRESS(SIOINIT)},
    {"SIOTX", PLC_ENTRY_ADDRESS(SIOTX)},
    {"SIORX", PLC_ENTRY_ADDRESS(SIORX)},
    {"SIORXinit", PLC_ENTRY_ADDRESS(SIORXinit)},
    {"SIOTXBIN", PLC_ENTRY_ADDRESS(SIOTXBIN)},
    {"SIORXBIN", PLC_ENTRY_ADDRESS(SIORXBIN)},
    {"SIORXBINinit", PLC_ENTRY_ADDRESS(SIORXBINinit)},
    // Memory.
    {"SysMemAlloc", PLC_ENTRY_ADDRESS(SysMemAlloc)},
    {"SysMemCmp", PLC_ENTRY_ADDRESS(SysMemCmp)},
    {"SysMemCpy", PLC_ENTRY_ADDRESS(SysMemCpy)},
    {"SysMemMove", PLC_ENTRY_ADDRESS(SysMemMove)},
    {"SysMemSet", PLC_ENTRY_ADDRESS(SysMemSet)},
    {"SysMemFree", PLC_ENTRY_ADDRESS(SysMemFree)},
    {"SysMemSwap", PLC_ENTRY_ADDRESS(SysMemSwap)},
    // Serial ports.
    {"SysComSettings", PLC_ENTRY_ADDRESS(SysComSetSettings)},
    {"SysComGetVersion1000", PLC_ENTRY_ADDRESS(SysComGetVersion1000)},
    // Sockets.
    {"SysSockCreate", PLC_ENTRY_ADDRESS(SysSockCreate)},
    {"SysSockClose", PLC_ENTRY_ADDRESS(SysSockClose)},
    {"SysSockSetOption", PLC_ENTRY_ADDRESS(SysSockSetOption)},
    {"SysSockGetOption", PLC_ENTRY_ADDRESS(SysSockGetOption)},
    {"SysSockBind", PLC_ENTRY_ADDRESS(SysSockBind)},
    {"SysSockGetHostName", PLC_ENTRY_ADDRESS(SysSockGetHostName)},
    {"SysSockGetHostByName", PLC_ENTRY_ADDRESS(SysSockGetHostByName)},
    {"SysSockInetNtoa", PLC_ENTRY_ADDRESS(SysSockInetNtoa)},
    {"SysSockInetAddr", PLC_ENTRY_ADDRESS(SysSockInetAddr)},
    {"SysSockHtons", PLC_ENTRY_ADDRESS(SysSockHtons)},
    {"SysSockHtonl", PLC_ENTRY_ADDRESS(SysSockHtonl)},
    {"SysSockNtohs", PLC_ENTRY_ADDRESS(SysSockNtohs)},
    {"SysSockNtohl", PLC_ENTRY_ADDRESS(SysSockNtohl)},
    {"SysSockListen", PLC_ENTRY_ADDRESS(SysSockListen)},
    {"SysSockAccept", PLC_ENTRY_ADDRESS(SysSockAccept)},
    {"SysSockSetIPAddress", PLC_ENTRY_ADDRESS(SysSockSetIPAddress)},
    {"SysSockConnect", PLC_ENTRY_ADDRESS(SysSockConnect)},
    {"SysSockSelect", PLC_ENTRY_ADDRESS(SysSockSelect)},
    {"SysSockShutdown", PLC_ENTRY_ADDRESS(SysSockShutdown)},
    {"SysSockIoctl", PLC_ENTRY_ADDRESS(SysSockIoctl)},
    {"SysSockRecv", PLC_ENTRY_ADDRESS(SysSockRecv)},
    {"SysSockSend", PLC_ENTRY_ADDRESS(SysSockSend)},
    {"SysSockRecvFrom", PLC_ENTRY_ADDRESS(SysSockRecvFrom)},
    {"SysSockSendTo", PLC_ENTRY_ADDRESS(SysSockSendTo)},
    {"INADDRinit", PLC_ENTRY_ADDRESS(INADDRinit)},
    {"SOCKADDRESSinit", PLC_ENTRY_ADDRESS(SOCKADDRESSinit)},
    {"SOCKET_LINGERinit", PLC_ENTRY_ADDRESS(SOCKET_LINGERinit)},
    {"SOCKET_FD_SETinit", PLC_ENTRY_ADDRESS(SOCKET_FD_SETinit)},
    {"SOCKET_TIMEVALinit", PLC_ENTRY_ADDRESS(SOCKET_TIMEVALinit)},
};

// Exact, case-sensitive match of a row against a NUL-terminated name, which must not be null. A
// name that is only the beginning of another does not match: CTU against the row CTUD differs at
// the fourth character, where one has its terminator and the other a D. The order of the rows
// therefore does not matter as long as the names differ.
bool NameIs(const ExternalFunctionRow &row, const char *name) {
  // The comparison is bounded by the size of the row's name field, so it cannot run past the row.
  // The length test then requires that the name and its terminator would fit into that field,
  // which refuses a longer name that agrees only in the characters compared. It runs second, so
  // the length is measured only for a row that has already matched.
  return std::strncmp(row.name, name, sizeof row.name) == 0 && std::strlen(name) < sizeof row.name;
}

} // namespace

// Searches the first array only: SysMemCpy, for example, gives 0 here because its row is in the
// second one. The result is the address to call, not a row or an index, and a name bound to a
// placeholder gives a nonzero address too, so a caller cannot tell from the result that the
// function does nothing.
std::uint32_t ExternalTableFind(const char *name) {
  // Walks until the closing row rather than counting. The entry is tested before the name is
  // compared, so the closing row's empty name is never matched and an empty argument runs through
  // to the 0 below. Were a name listed twice, the first row would win.
  for (const ExternalFunctionRow *row = ExternalFunctionTable; row->entry != 0; ++row)
    if (NameIs(*row, name))
      return row->entry;
  // 0 is free to mean "not found" because the walk stops at the first row with entry 0 and so
  // cannot return one.
  return 0;
}

// Searches the second array only, so CTU gives 0 here although the first array has it.
// SysComSettings is found here and leads to SysComSetSettings, which the first array lists under
// its own name; both names thus reach the same code.
std::uint32_t ExternalResolveByName(const char *name) {
  // This array has no closing row; its length comes from kExternalResolveNames. That constant has
  // to equal the number of rows: too small and the initialiser does not fit, too large and the
  // array ends in zeroed rows with an empty name and entry 0.
  for (const ExternalFunctionRow &row : kResolveRows)
    if (NameIs(row, name))
      return row.entry;
  // Same answer as the other search, so callers can treat both results alike.
  return 0;
}

// Lets a caller list the second array's names without seeing the array: count up from 0 until the
// result is null. Index 0 gives PRTANA and index 3 PMCLL, in the order of the rows, so inserting a
// row shifts the index of those after it. The text belongs to the constant array: it stays valid
// while the program runs and must not be freed.
const char *ExternalResolveName(std::size_t index) {
  // The index is unsigned, so this one test covers both ends: a negative number converted to it
  // becomes very large and also gives null. The last valid index is kExternalResolveNames - 1.
  return index < kExternalResolveNames ? kResolveRows[index].name : nullptr;
}
