#pragma once
// The CANopen master commanded as its users command it: messages posted to
// its mailbox, answers taken from a test mailbox, event-log entries read
// back, and the frames on the bus seen by a raw node, as `candump -L`
// frame texts. Line 0 runs on the memory-window board; the framework time
// moves with the manual clock, one block cycle per millisecond.

#include <memory>
#include <string>
#include <vector>

#include "host/hw/can/can_log.h"
#include "plclink/fieldio/canopen_master/mcm_messages.h"
#include "plclink/kernel/fb_event_log.h"
#include "plclink/kernel/fb_message.h"
#include "plclink/kernel/fb_system.h"
#include "tests/plclink/fieldio/canopen_master/mcm_fixture.h"

struct McmEvent {
  std::uint16_t code, line, word;
  std::uint32_t reason;
  bool operator==(const McmEvent &o) const {
    return code == o.code && line == o.line && word == o.word && reason == o.reason;
  }
};
inline std::ostream &operator<<(std::ostream &out, const McmEvent &e) {
  return out << "{" << e.code << " line " << e.line << " word " << e.word << " reason " << e.reason
             << "}";
}

struct McmAnswer {
  std::uint16_t code, a, b;
  std::uint32_t c, d;
  bool operator==(const McmAnswer &o) const {
    return code == o.code && a == o.a && b == o.b && c == o.c && d == o.d;
  }
};
inline std::ostream &operator<<(std::ostream &out, const McmAnswer &m) {
  return out << "{" << m.code << " a " << std::hex << m.a << " b " << m.b << " c " << m.c << " d "
             << m.d << std::dec << "}";
}

// McmNodeState as the error-protocol target gets it.
inline McmAnswer State(int record, int event, int state, int nodeId, std::uint32_t c = 0) {
  return {McmNodeState, std::uint16_t(record << 8 | event << 4), std::uint16_t(state << 8 | nodeId),
          c, 0};
}

class McmCommandTest : public McmTest {
protected:
  void SetUp() override {
    McmTest::SetUp();
    mailbox_ = std::make_unique<FbInstance>();
    ASSERT_EQ(FbMailboxInit(mailbox_.get()), 1);
    node_ = std::make_unique<host::CanRawNode>(kCanBus);
    FbEventLogClear();
  }
  void TearDown() override {
    node_.reset();
    if (FbSystemCurrent() != nullptr)
      FbMailboxRelease(mailbox_.get());
    McmTest::TearDown();
  }

  std::uint32_t Mailbox() const {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mailbox_.get()));
  }

  // Posts a command and runs one cycle, which takes it.
  void Post(std::uint16_t code, std::uint16_t a, std::uint16_t b = 0, std::uint32_t c = 0,
            std::uint32_t d = 0) {
    FbMessageSend(instance_, code, a, b, c, d);
    Cycle();
  }
  // Milliseconds of framework time and of the bus, a cycle on each.
  void Run(unsigned ms) {
    for (unsigned i = 0; i < ms; ++i) {
      host::ClockAdvance(1); // the framework's tick: its time and soft timers
      Cycle();
    }
  }
  // Line 0 on the memory-window board, running, with SYNC period `period`.
  void RunLine(std::uint16_t baudCode = 0, std::uint32_t period = 1000) {
    if (baudCode == 3)
      host::CanBus::Number(kCanBus).SetBitRate(125000);
    Post(McmHwDefine, 0, kWindowIrq, kWindowBase, kCanMemoryWindow);
    Post(McmBusInstall, 0, baudCode, period);
    Post(McmBusRun, 0);
    ASSERT_EQ(Line(0).running, 1);
    Post(McmSetReplyMailbox, 0, 0, 0, Mailbox());
  }
  // Installs node `id` (kind, SDO time-out) and returns its record.
  int Install(std::uint8_t id, std::uint16_t kind = 0, std::uint16_t sdoTimeout = 0) {
    Post(McmNodeInstall, 0, id, std::uint32_t{sdoTimeout} << 16 | kind, Mailbox());
    const std::vector<McmAnswer> a = Answers();
    return a.size() == 1 && a[0].b == 1 ? (a[0].a >> 8) & 0x7F : -1;
  }

  std::vector<McmEvent> Events() {
    std::vector<McmEvent> out;
    FbEventLogEntry e{};
    while (FbEventLogRead(&e) == kFbDone)
      out.push_back({e.code, e.byteParameter, e.wordParameter, e.data});
    return out;
  }
  std::vector<McmAnswer> Answers() {
    std::vector<McmAnswer> out;
    FbMessage m{};
    while (FbMessageGet(mailbox_.get(), &m))
      out.push_back({m.code, m.a, m.b, m.c, m.d});
    return out;
  }
  // Frames the raw node saw since the last call, after the bus had `ms`.
  std::vector<std::string> Frames(unsigned ms = 3) {
    for (unsigned i = 0; i < ms; ++i)
      host::ClockAdvance(1);
    std::vector<std::string> out;
    for (const host::CanReceived &r : node_->Take())
      out.push_back(host::CanLogFrameText(r.frame));
    return out;
  }
  // A frame from the raw node, taken by the master's next cycle.
  void Receive(std::uint16_t id, std::initializer_list<std::uint8_t> data, bool remote = false) {
    node_->Send(BusFrame(id, data, remote));
    host::ClockAdvance(1);
    Cycle();
  }
  // The raw node plays these frames, written as the frame log writes them
  // (say "18D#1122"), as a `candump -L` script one millisecond apart, while
  // the master cycles every millisecond until they are all taken.
  void Play(const std::vector<std::string> &frames) {
    std::vector<host::CanLogLine> script(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::string stamp = "(" + std::to_string(i / 1000) + "." +
                                std::to_string(1000000 + i % 1000 * 1000).substr(1) + ") ";
      ASSERT_TRUE(host::CanLogParseLine(stamp + "can0 " + frames[i], &script[i])) << frames[i];
    }
    node_->Play(script);
    Run(unsigned(frames.size()) + 2);
  }

  std::unique_ptr<FbInstance> mailbox_;
  std::unique_ptr<host::CanRawNode> node_;
};
