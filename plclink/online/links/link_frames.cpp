#include "plclink/online/links/link_frames.h"

#include <cstring>

#include "host/kernel/clock.h"
#include "plclink/online/link_kernel.h"

namespace {

constexpr std::int32_t kNextFrameWaitMs = 1;
constexpr std::int32_t kServeWhileMs = 20;

// Milliseconds since then on the host's own clock, right across its wrap.
// The run is bounded by it rather than by the kernel's time, which only
// moves while the tick runs.
std::int32_t Since(std::uint32_t then) {
  return static_cast<std::int32_t>(GetTickCount() - then);
}

} // namespace

bool LinkFrames::Whole() const {
  return input_.expectedLength != 0 && input_.count >= input_.expectedLength;
}

std::uint32_t LinkFrames::Read() {
  LinkFrameInput &in = input_;
  std::uint32_t end = format_.size;
  if (!format_.readAhead)
    end = in.expectedLength ? in.expectedLength : format_.headBytes;
  std::uint32_t got = format_.read(format_.buffer + in.count, end > in.count ? end - in.count : 0);
  // The read that takes a new connection may bring its first bytes too:
  // they are the new peer's, and only what the last peer left is dropped.
  if (in.connection != format_.connection()) {
    in.connection = format_.connection();
    if (got > 0 && in.count > 0)
      std::memmove(format_.buffer, format_.buffer + in.count, got);
    Clear();
    format_.newPeer();
  }
  return Count(got);
}

// A link serves back to back only while nothing else runs on its thread and
// the next frame is on its way (a download streaming into the code memory,
// whose start discarded the program): it does not go round the loop for each
// frame then. A silence of kNextFrameWaitMs, or kServeWhileMs in all, however
// slowly the bytes trickle in, ends the run, so the other link still gets its
// turns.
void LinkFrames::ServeWhile(bool (*due)(), void (*serve)(), std::uint32_t &lastByteTime) {
  const std::uint32_t start = GetTickCount();
  while (due() && WaitWhole(start)) {
    lastByteTime = GetTime();
    const std::uint32_t held = input_.count;
    serve();
    if (input_.count == held)
      return; // the frame waits for the other link
  }
}

// Reads until a whole frame starts the buffer; false when the run that
// began at start must end first. The peer answers within tens of
// microseconds: reading again after each yield of the processor finds its
// bytes sooner than a sleeping wait would be woken for them, and the peer
// still gets the processor when it needs it.
bool LinkFrames::WaitWhole(std::uint32_t start) {
  std::uint32_t lastByte = GetTickCount();
  while (format_.mayWait() && Since(start) < kServeWhileMs) {
    if (Whole())
      return true;
    if (Read() > 0)
      lastByte = GetTickCount();
    else if (Since(lastByte) > kNextFrameWaitMs)
      return false;
    else
      Sleep(0);
  }
  return false;
}

std::uint32_t LinkFrames::Count(std::uint32_t got) {
  LinkFrameInput &in = input_;
  const std::uint8_t first = format_.buffer[0];
  if (got == 0 || (in.count == 0 && first != format_.blockFirst && first != format_.ackFirst))
    return 0;
  in.count += got;
  // Bytes read while a frame is handled (a halt at a breakpoint polls the
  // links from inside a service) wait behind it: the frame at the start is
  // not taken again.
  if (in.expectedLength == 0 && in.handled == 0 && in.count >= format_.headBytes)
    in.expectedLength = format_.frameLength(format_.buffer);
  return got;
}

void LinkFrames::FrameTaken() {
  input_.handled = input_.expectedLength;
  input_.expectedLength = 0;
}

void LinkFrames::FrameDone() {
  LinkFrameInput &in = input_;
  if (in.handled == 0)
    return;
  const std::uint32_t behind = in.count - in.handled;
  std::memmove(format_.buffer, format_.buffer + in.handled, behind);
  in.count = in.handled = 0;
  Count(behind);
}

void LinkFrames::Clear() {
  input_.count = input_.expectedLength = input_.handled = 0;
}
