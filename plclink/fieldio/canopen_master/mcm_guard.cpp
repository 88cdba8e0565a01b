// Node guarding and heartbeat, both directions: the master supervises its
// devices and is itself guarded by, or sends heartbeats to, another master.
// Requests and heartbeats are posted to the master's own mailbox as
// telegrams and leave at the start of a later cycle.
#include "plclink/fieldio/canopen_master/mcm_block.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/fieldio/canopen_master/mcm_protocol.h"
#include "plclink/fieldio/canopen_master/mcm_support.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_message.h"

namespace {

constexpr std::uint8_t kToggleBit = 0x80;
// These bits sit above an 11-bit identifier in one word: a guarding request on identifier 0x705
// goes out as 0x1000 | 0x0800 | 0x705 = 0x1F05.
constexpr std::uint16_t kTelegramOneByte = 0x1000;
constexpr std::uint16_t kTelegramRemote = 0x0800;

std::uint64_t NowMs() {
  // The framework clock counts tenths of a millisecond, while the guard times and deadlines here
  // are in milliseconds.
  return FbSystemTime() / 10;
}

// Widened to 64 bits before multiplying: 100 ms with factor 3 gives 300 ms. For heartbeats
// McmGuardInit sets the factor to 1, so the guard time itself is the limit.
std::uint64_t LifeTime(const CanNodeRecord &node) {
  return std::uint64_t{node.guardTime} * node.lifeTimeFactor;
}

void Telegram(FbInstance *instance, std::uint16_t lineIndex, std::uint16_t identifier,
              std::uint16_t bits, std::uint32_t c) {
  if (identifier != 0) {
    FbMessageSend(instance, McmTxTelegram, lineIndex, static_cast<std::uint16_t>(identifier | bits),
                  c, 0);
  }
}

// A guarding answer or heartbeat of device `record`.
void DeviceAnswer(CanLine *line, std::uint16_t lineIndex, int record, std::uint8_t byte0,
                  std::uint64_t now) {
  CanNodeRecord &node = line->nodes[record];
  // In guarding mode a frame with the wrong toggle bit is dropped before the deadline is renewed,
  // so a device stuck on one toggle value ends in a time-out. Heartbeats skip the toggle check.
  if (!line->guardingEnabled || !node.supervisionActive ||
      (node.guardingMode && (byte0 & kToggleBit) != node.expectedToggle)) {
    return;
  }
  node.expectedToggle ^= kToggleBit;
  const std::uint8_t state = byte0 & 0x7F;
  if (!node.supervisionError) {
    // A newly expected state restarts the count at 2: the first mismatching answer takes it to 1,
    // the second to 0, which reports the error with c = 1. A match sets it to 0 at once.
    if (node.confirmedExpectedState != node.expectedState) {
      node.confirmedExpectedState = node.expectedState;
      node.mismatchCount = 2;
    }
    if (state == node.confirmedExpectedState) {
      node.mismatchCount = 0;
      if (state != node.nmtState) {
        node.nmtState = state;
        McmReportState(line, lineIndex, record, kMcmEventStateChanged, state);
      }
    } else if (node.mismatchCount != 0 && --node.mismatchCount == 0) {
      McmReportState(line, lineIndex, record, kMcmEventTimeout, node.nmtState, 1);
      node.supervisionError = 1;
    }
  } else {
    // The first accepted frame after an error ends it. Its state also becomes the expected one, so
    // the next answer with that state is no mismatch.
    node.supervisionError = 0;
    node.nmtState = node.expectedState = node.confirmedExpectedState = state;
    node.mismatchCount = 0;
    McmReportState(line, lineIndex, record, kMcmEventRecovered, state);
  }
  node.lifeDeadline = now + LifeTime(node);
}

// A guarding request of another master to the own node.
void OwnNodeGuarded(FbInstance *instance, CanLine *line, std::uint16_t lineIndex,
                    std::uint64_t now) {
  CanNodeRecord &own = line->nodes[0];
  if (!own.guardingMode) {
    return;
  }
  if (own.supervisionActive && own.supervisionError) {
    own.supervisionError = 0;
    own.lifeDeadline = now + LifeTime(own);
    McmReportState(line, lineIndex, 0, kMcmEventOwnGuarded, own.nmtState);
  }
  // The status byte travels in the top byte of c: state 5 with the toggle set is 0x85, so c is
  // 0x85000000.
  Telegram(instance, lineIndex, own.identifiers[kIdGuarding], kTelegramOneByte,
           std::uint32_t((own.nmtState | own.expectedToggle) & 0xFF) << 24);
  own.expectedToggle ^= kToggleBit;
  own.lifeDeadline = now + LifeTime(own);
}

} // namespace

void McmGuardInit(CanNodeRecord *record, bool lineGuarding, std::uint64_t nowMs) {
  CanNodeRecord &node = *record;
  if (!node.guardingMode) {
    node.lifeDeadline = node.nextPoll = nowMs + node.guardTime;
    node.lifeTimeFactor = 1;
  } else {
    node.expectedToggle = 0;
    node.lifeDeadline = nowMs + LifeTime(node);
    // Due at once, so the next McmGuardStep sends the first request.
    if (lineGuarding) {
      node.nextPoll = nowMs;
    }
  }
  node.supervisionError = 0;
  node.mismatchCount = 0;
  // A guard time of 0 switches supervision off.
  node.supervisionActive = node.guardTime != 0;
}

void McmGuardFrame(FbInstance *instance, CanLine *line, std::uint16_t lineIndex, int record,
                   bool remote, const std::uint8_t *data) {
  const std::uint64_t now = NowMs();
  if (remote) {
    if (record == 0) {
      OwnNodeGuarded(instance, line, lineIndex, now);
    }
    return;
  }
  CanNodeRecord &node = line->nodes[record];
  if (data[0] == 0) {
    // Boot-up: the node starts afresh, and its supervision with it.
    node.nmtState = node.expectedState = kNmtPreOperational;
    McmReportState(line, lineIndex, record, kMcmEventBootUp, kNmtPreOperational);
    node.supervisionActive = 0;
    return;
  }
  if (record > 0) {
    DeviceAnswer(line, lineIndex, record, data[0], now);
  }
}

void McmGuardStep(FbInstance *instance, CanLine *line, std::uint16_t lineIndex) {
  const std::uint64_t now = NowMs();
  CanNodeRecord &own = line->nodes[0];
  // Without an own node the whole step ends here, so the devices are not supervised either.
  if (!McmInstalled(own)) {
    McmLog(kMcmLogConfig, lineIndex, 0, kReasonNotInstalled);
    return;
  }
  if (own.supervisionActive && !own.guardingMode && now >= own.nextPoll) {
    Telegram(instance, lineIndex, own.identifiers[kIdGuarding], kTelegramOneByte,
             std::uint32_t(own.nmtState & 0xFF) << 24);
    // Counted from this cycle, not from the due time: with 100 ms, a heartbeat due at 1000 but
    // sent at 1007 is followed by one due at 1107.
    own.nextPoll = now + own.guardTime;
  }
  // The error flag limits this to one report; the next guarding request clears it in
  // OwnNodeGuarded.
  if (own.supervisionActive && own.guardingMode && now > own.lifeDeadline &&
      !own.supervisionError) {
    McmReportState(line, lineIndex, 0, kMcmEventOwnNotGuarded, own.nmtState);
    own.supervisionError = 1;
  }
  if (!line->guardingEnabled) {
    return;
  }
  for (int r = 1; r <= McmHighest(line); ++r) {
    CanNodeRecord &node = line->nodes[r];
    if (!McmInstalled(node) || !node.supervisionActive) {
      continue;
    }
    // Requests go on while the error flag is set, since only an answer can bring the device back.
    if (node.guardingMode && now >= node.nextPoll) {
      Telegram(instance, lineIndex, node.identifiers[kIdGuarding],
               kTelegramOneByte | kTelegramRemote, 0);
      node.nextPoll = now + node.guardTime;
    }
    // Reported once per failure, with c = 0 for missing answers as against c = 1 for a wrong
    // state.
    if (now > node.lifeDeadline && !node.supervisionError) {
      McmReportState(line, lineIndex, r, kMcmEventTimeout, node.nmtState, 0);
      node.supervisionError = 1;
    }
  }
}
