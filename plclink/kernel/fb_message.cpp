/*
 * Messages travel by value: a post stamps a copy of the caller's record and appends it to the
 * target's ring, and a get takes the oldest copy out again. Posting, reading and resetting first
 * ask whether the address is a live mailbox, inside the same critical scope as the ring access, so
 * a release cannot slip in between. Private mailboxes become live by taking a slot in the system
 * block and stop being live when that slot is cleared.
 */
#include "plclink/kernel/fb_message.h"

#include <cstring>

#include "plclink/kernel/fb_critical.h"
#include "plclink/kernel/fb_instance.h"
#include "plclink/kernel/fb_internal.h"
#include "plclink/kernel/fb_ring.h"

namespace {

bool Append(FbInstance *target, const FbMessage &message) {
  return FbRingAppend(target->mailbox.ring, target->mailbox.messages, message);
}

// Works on a copy, so the caller's record is unchanged if the post is refused later.
FbMessage Stamped(const FbSystem *s, const FbMessage &message, std::uint16_t flag) {
  FbMessage copy = message;
  copy.flag = flag;
  copy.timeStamp = s->tickCounter.load();
  return copy;
}

} // namespace

std::uint16_t FbMessagePost(FbInstance *target, FbMessage *message) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr || message == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  if (!FbMailboxLive(s, target)) {
    return 0;
  }
  const FbMessage posted = Stamped(s, *message, 0);
  FbInstance *monitor = nullptr;
  // The monitor gets its copy before the target is tried, and its result is ignored: a message
  // refused by a full target still shows up there. Code 60999 is copied, 61000 is not.
  if (s->messageMonitor && posted.code < kFbMonitorCodeLimit &&
      FbInstanceFind(kFbMonitorInstanceType, nullptr, nullptr, &monitor) == kFbDone) {
    Append(monitor, posted);
  }
  if (!Append(target, posted)) {
    return 0;
  }
  message->flag = posted.flag;
  message->timeStamp = posted.timeStamp;
  return 1;
}

std::uint16_t FbMessageSend(FbInstance *target, std::uint16_t code, std::uint16_t a,
                            std::uint16_t b, std::uint32_t c, std::uint32_t d) {
  FbMessage message{code, 0, a, b, c, d, 0};
  return FbMessagePost(target, &message);
}

std::uint16_t FbMessageBroadcast(FbMessage *message) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr || message == nullptr) {
    return 0;
  }
  message->flag = 1;
  for (FbType &type : s->types) {
    for (int i = 0; i < kFbInstancesPerType; ++i) {
      // The scope is entered anew for each slot, so others can run between two mailboxes and the
      // copies may carry different time stamps. A full mailbox misses the message without changing
      // the result.
      FbCriticalScope critical;
      if (type.used && type.instanceUsed[i]) {
        Append(type.instances[i], Stamped(s, *message, 1));
      }
    }
  }
  return 1;
}

std::uint16_t FbMessageBroadcastArgs(std::uint16_t code, std::uint16_t a, std::uint16_t b,
                                     std::uint32_t c, std::uint32_t d) {
  FbMessage message{code, 1, a, b, c, d, 0};
  return FbMessageBroadcast(&message);
}

std::uint16_t FbMessageGet(FbInstance *mailbox, FbMessage *out) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  // A null out drops the oldest message.
  return FbMailboxLive(s, mailbox) &&
         FbRingTake(mailbox->mailbox.ring, mailbox->mailbox.messages, out);
}

std::uint16_t FbMessagePending(FbInstance *mailbox) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  return FbMailboxLive(s, mailbox) && FbRingPending(mailbox->mailbox.ring);
}

std::uint16_t FbMailboxInit(FbInstance *block) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr || block == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  // A block that is already live keeps its place and is just emptied, so repeated calls use up no
  // further slots.
  if (!FbMailboxLive(s, block)) {
    FbInstance **free = nullptr;
    for (FbInstance *&slot : s->privateMailboxes) {
      if (slot == nullptr) {
        free = &slot;
        break;
      }
    }
    if (free == nullptr) {
      return 0;
    }
    *free = block;
  }
  FbRingEmpty(block->mailbox.ring, kFbMailboxCapacity);
  std::memset(block->mailbox.messages, 0, sizeof block->mailbox.messages);
  return 1;
}

std::uint16_t FbMailboxReset(FbInstance *mailbox) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  if (!FbMailboxLive(s, mailbox)) {
    return 0;
  }
  FbRingEmpty(mailbox->mailbox.ring, kFbMailboxCapacity);
  return 1;
}

std::uint16_t FbMailboxRelease(FbInstance *block) {
  FbSystem *s = FbSystemCurrent();
  if (s == nullptr || block == nullptr) {
    return 0;
  }
  FbCriticalScope critical;
  // Instances are not in this table, so passing one returns 0.
  for (FbInstance *&slot : s->privateMailboxes) {
    if (slot == block) {
      slot = nullptr;
      return 1;
    }
  }
  return 0;
}
