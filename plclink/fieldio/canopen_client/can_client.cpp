/*
 * Links the PLC to the CANopen master through messages and shared PDO slots. Opening finds the
 * master, gives it a private mailbox and clears the records; commands then go out through
 * CanClientPost. CanClientReplies drains the mailbox and hands each message to Reply, which
 * settles an awaited install or SDO answer or files received PDO data in CanNodeTable. Second PDOs
 * of remote stations go on to the remote inputs. Reset undoes the link line by line, and a later
 * start or reply poll opens it again.
 */
#include "plclink/fieldio/canopen_client/can_client.h"

#include <cstring>
#include <new>

#include "host/kernel/clock.h"
#include "plclink/fieldio/canopen_client/remote_inputs.h"
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_object.h"
#include "plclink/kernel/fb_system.h"
#include "plclink/kernel/kernel_peers.h"

CanNodeEntry CanNodeTable[kCanClientLines][kCanClientRecords];

namespace {

constexpr std::uint64_t kInstallWait = 400; // 40 ms in framework time units
constexpr int kPublishedMax = 4;

// The objects the client published for one record, by handle, so that
// deleting them never touches another owner's entry of the same index.
struct Published {
  std::uint16_t handle[kPublishedMax];
  std::uint16_t index[kPublishedMax]; // 0: none
};

// installAnswer is one slot for all lines, so starting to await a second line's install overwrites
// the first line's answer.
struct ClientState {
  FbInstance *mailbox = nullptr;
  FbInstance *master = nullptr;
  std::uint8_t uninstallNeeded[kCanClientLines] = {};
  std::uint8_t installAwaiting[kCanClientLines] = {};
  FbMessage installAnswer = {};
  std::uint16_t requestId = 0;
  Published published[kCanClientLines][kCanClientRecords] = {};
};

ClientState Client;

std::uint32_t AddressOf(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Interrupts are held off so that no interrupt code sees a half-cleared record. The status starts
// as done because a fresh record has no SDO request pending.
void RecordClear(CanNodeEntry &entry) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  entry = CanNodeEntry{};
  entry.sdoStatus = kCanSdoDone;
}

void Unpublish(Published &p) {
  for (int i = 0; i < kPublishedMax; ++i) {
    if (p.index[i] != 0)
      FbObjectDeleteByHandle(p.handle[i], p.index[i]);
  }
  p = Published{};
}

void MailboxFree() {
  if (Client.mailbox == nullptr)
    return;
  FbMailboxRelease(Client.mailbox);
  delete Client.mailbox;
  Client.mailbox = nullptr;
}

// The message carries the eight PDO bytes in c and d; the critical section makes both halves
// change together.
void SlotStore(std::uint16_t line, int record, int slot, const FbMessage &m) {
  FbCriticalScope critical(kFbCriticalInterrupts);
  std::uint8_t *data = CanNodeTable[line][record].pdo[slot];
  std::memcpy(data, &m.c, 4);
  std::memcpy(data + 4, &m.d, 4);
}

void Reply(const FbMessage &m) {
  const std::uint16_t line = m.a & 3;
  const int record = (m.a >> 8) & 0x7F;
  if (Client.installAwaiting[line] && m.code == Client.installAnswer.code) {
    Client.installAnswer = m;
    Client.installAwaiting[line] = 0;
    return;
  }
  CanNodeEntry &entry = CanNodeTable[line][record];
  // The request id must match too: an answer left over from a cleared
  // request must not complete the next one.
  if (entry.awaiting && m.code == entry.lastAnswer.code && m.b == entry.lastAnswer.b) {
    entry.lastAnswer = m;
    entry.awaiting = 0;
    if (m.code == McmSdoReadDone || m.code == McmSdoWriteDone) {
      // A nonzero d marks a failed transfer and becomes the result; otherwise the result is c.
      entry.sdoResult = m.d != 0 ? m.d : m.c;
      entry.sdoStatus = m.d != 0 ? kCanSdoFailed : kCanSdoDone;
      return;
    }
  }
  // PDO n is received into slot 2n - 1, so PDO2 lands in slot 3. For PDO2, b is passed on as the
  // frame length.
  switch (m.code) {
  case McmRxPdo2:
    SlotStore(line, record, 3, m);
    CanClientRemoteData(line, record, entry.pdo[3], m.b);
    break;
  case McmRxPdo3:
    SlotStore(line, record, 5, m);
    break;
  case McmRxPdo4:
    SlotStore(line, record, 7, m);
    break;
  default:
    break;
  }
}

} // namespace

// The old mailbox is freed only once a master is found. Published objects are not dropped here, so
// a later CanClientPublish finds and reuses them.
bool CanClientOpen() {
  FbInstance *master = nullptr;
  if (FbInstanceFind(kMcmInstanceType, nullptr, nullptr, &master) != kFbDone || !master)
    return false;
  MailboxFree();
  auto *mailbox = new (std::nothrow) FbInstance{};
  if (mailbox == nullptr)
    return false;
  FbMailboxInit(mailbox);
  Client.mailbox = mailbox;
  Client.master = master;
  for (std::uint16_t line = 0; line < kCanClientLines; ++line) {
    FbMessageSend(master, McmSetReplyMailbox, line, 0, 0, AddressOf(mailbox));
    // Marked from the start, so the first reset uninstalls the bus even if this link never ran it.
    Client.uninstallNeeded[line] = 1;
    Client.installAwaiting[line] = 0;
    for (int record = 0; record < kCanClientRecords; ++record)
      RecordClear(CanNodeTable[line][record]);
  }
  Client.installAnswer = FbMessage{};
  return true;
}

bool CanClientLinkOpen() {
  return (Client.mailbox != nullptr && Client.master != nullptr) || CanClientOpen();
}

FbInstance *CanClientMaster() {
  return Client.master;
}

FbInstance *CanClientMailbox() {
  return Client.mailbox;
}

bool CanClientPost(std::uint16_t code, std::uint16_t a, std::uint16_t b, std::uint32_t c,
                   std::uint32_t d) {
  return FbMessageSend(Client.master, code, a, b, c, d) == 1;
}

void CanClientStart() {
  CanClientLinkOpen();
}

void CanClientReplies() {
  if (!CanClientLinkOpen())
    return;
  FbMessage m;
  while (FbMessageGet(Client.mailbox, &m))
    Reply(m);
}

// Has to come before the install command is sent: Reply recognises the answer only by this flag
// and the code preset here.
void CanClientInstallAwait(std::uint16_t line) {
  line &= 3;
  Client.installAnswer = FbMessage{};
  Client.installAnswer.code = McmNodeInstallDone;
  Client.installAwaiting[line] = 1;
}

// Polls by draining the mailbox itself, so other replies are handled while it waits. Without a
// prior CanClientInstallAwait it returns 1 at once with whatever answer is stored.
int CanClientWaitInstall(std::uint16_t line, FbMessage *answer) {
  line &= 3;
  const std::uint64_t start = FbSystemTime();
  for (;;) {
    CanClientReplies();
    if (!Client.installAwaiting[line]) {
      if (answer)
        *answer = Client.installAnswer;
      return 1;
    }
    if (FbSystemTime() - start > kInstallWait)
      break;
    Sleep(0);
  }
  // Stops awaiting, so an answer that comes too late is not stored as the install answer.
  Client.installAwaiting[line] = 0;
  return 0;
}

void CanClientUninstallNeeded(std::uint16_t line) {
  Client.uninstallNeeded[line & 3] = 1;
}

std::uint16_t CanClientRequestId() {
  return ++Client.requestId;
}

std::uint16_t CanPdoObjectIndex(std::uint16_t line, int record, bool receive, bool secondSet) {
  return std::uint16_t(24000 + (secondSet ? 600 : 200) + 100 * line + record + (receive ? 50 : 0));
}

// Slots alternate send and receive, the second set following the first. A failed add leaves the
// slot's index at 0, so its handle is given as 0 and the next call tries again.
void CanClientPublish(std::uint16_t line, int record, std::uint16_t kind,
                      std::uint16_t handles[4]) {
  Published &p = Client.published[line][record];
  const int sets = kind == kCanKindSecondSet ? 2 : 1;
  for (int slot = 0; slot < 2 * sets; ++slot) {
    const bool receive = slot & 1;
    const std::uint16_t index = CanPdoObjectIndex(line, record, receive, slot >= 2);
    // A record reinstalled keeps the objects it has, so reinstalling never
    // fills the dictionary.
    if (p.index[slot] != index) {
      std::uint16_t handle = 0;
      if (FbObjectAdd(index, 8, AddressOf(CanNodeTable[line][record].pdo[slot]), &handle) ==
          kFbDone) {
        p.handle[slot] = handle;
        p.index[slot] = index;
      }
    }
    handles[slot] = p.index[slot] != 0 ? p.handle[slot] : 0;
  }
  // Only the returned handles are zeroed; second-set objects from an earlier install stay
  // published until the line is cleared.
  for (int slot = 2 * sets; slot < kPublishedMax; ++slot)
    handles[slot] = 0;
}

void CanClientLineClear(std::uint16_t line) {
  line &= 3;
  Client.installAwaiting[line] = 0;
  Client.installAnswer = FbMessage{};
  for (int record = 0; record < kCanClientRecords; ++record) {
    Unpublish(Client.published[line][record]);
    RecordClear(CanNodeTable[line][record]);
  }
}

// Does nothing without a master. Each line is cleared before its uninstall command goes out, and
// clearing the mark keeps that command from being sent twice.
void CanClientReset() {
  if (Client.master == nullptr)
    return;
  for (std::uint16_t line = 0; line < kCanClientLines; ++line) {
    CanClientLineClear(line);
    if (Client.uninstallNeeded[line]) {
      FbMessageSend(Client.master, McmBusUninstall, line, 0, 0, 0);
      Client.uninstallNeeded[line] = 0;
    }
  }
  MailboxFree();
  Client.master = nullptr;
}

// Unlike CanClientReset, this sends the master nothing and drops the object handles without
// deleting the objects. CanNodeTable keeps its contents.
void CanClientForget() {
  MailboxFree();
  Client.master = nullptr;
  for (auto &line : Client.published)
    for (Published &p : line)
      p = Published{};
}

bool CanClientNodeInUse(std::uint16_t line, std::uint16_t node) {
  return node < kCanClientRecords && CanNodeTable[line & 3][node].nodeId != 0;
}

// Sent PDOs use the even slots, so PDO3 is read from slot 4. A node or PDO out of range yields
// eight zero bytes.
void CanClientTxPdoData(std::uint16_t line, std::uint16_t node, int pdo, std::uint8_t *out) {
  if (node >= kCanClientRecords || pdo < 1 || pdo > 4) {
    std::memset(out, 0, 8);
    return;
  }
  std::memcpy(out, CanNodeTable[line & 3][node].pdo[2 * (pdo - 1)], 8);
}

// Byte 0 is the marker, byte 1 the element and word flag, bytes 2 and 3 the buffer number, low
// byte first, and bytes 4 to 7 the value. A frame starting 05 13 02 00 sets element 3 of word
// buffer 2; a buffer with no registered pointer is skipped.
void CanClientRemoteData(std::uint16_t line, int record, const std::uint8_t *data,
                         unsigned length) {
  const CanNodeEntry &entry = CanNodeTable[line & 3][record & 0x7F];
  if (entry.kind != kCanKindRemote || length < kRemoteDataBytes || data[0] != kRemoteDataMarker)
    return;
  const int element = data[1] & kRemoteElementMask;
  const std::uint16_t buffer = std::uint16_t(data[2] | data[3] << 8);
  std::uint32_t value;
  std::memcpy(&value, data + 4, 4);
  if (data[1] & kRemoteWordFlag) {
    if (buffer < kRemoteWordBuffers && RemoteWordInputs[buffer] != nullptr)
      RemoteWordInputs[buffer][element] = value;
  } else if (buffer < kRemoteBitBuffers && RemoteBitInputs[buffer] != nullptr) {
    // Bit inputs hold only 0 or 1, whatever nonzero value arrives.
    RemoteBitInputs[buffer][element] = value != 0 ? 1 : 0;
  }
}
