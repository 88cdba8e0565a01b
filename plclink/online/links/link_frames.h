#pragma once
// How both links gather frames from the bytes of their transport. A frame
// begins with the first byte of a data block or of an acknowledge frame, and
// its head tells its length. Two rules hold on both links: bytes a peer sends
// behind a frame begin the next one, and the bytes that come with a new
// connection are the new peer's own, whatever the last peer left half sent.

#include <cstdint>

struct LinkFrameFormat {
  std::uint8_t *buffer; // the link's frame buffer
  std::uint32_t size;
  std::uint8_t blockFirst, ackFirst; // the bytes a frame can begin with
  std::uint32_t headBytes;           // bytes that tell a frame's length
  // The length of the frame whose head starts the buffer. A link takes a
  // data block's head as the sign of a peer at work.
  std::uint32_t (*frameLength)(const std::uint8_t *head);
  // Whether a read may take more than the frame being received. Link B's
  // buffer also carries its answer, so bytes behind a frame wait in the
  // socket there.
  bool readAhead;
  // The transport: up to room bytes, the number of its connections, and
  // whether a link may wait for bytes to come.
  std::uint32_t (*read)(std::uint8_t *buffer, std::uint32_t room);
  std::uint32_t (*connection)();
  bool (*mayWait)();
  // A new connection came: the link forgets the last peer's request, answer
  // and session. The bytes the new peer sent are counted after it ran.
  void (*newPeer)();
};

// The bytes a link holds; part of the link's state.
struct LinkFrameInput {
  std::uint32_t count;          // bytes held at the start of the buffer
  std::uint32_t expectedLength; // of the frame there, 0 while unknown
  std::uint32_t handled;        // the length of the frame being handled, 0 when none
  std::uint32_t connection;     // the transport's connection number of the bytes held
};

class LinkFrames {
public:
  constexpr LinkFrames(const LinkFrameFormat &format, LinkFrameInput &input)
      : format_(format), input_(input) {}

  // A whole frame starts the buffer.
  bool Whole() const;
  // One read of the transport behind the bytes held. Returns the bytes
  // counted: 0 when none came or they begin no frame (they are dropped then).
  std::uint32_t Read();
  // Serves the frames that follow back to back while due() holds, each as
  // soon as it is whole (see ServeWhile in link_frames.cpp for the bounds);
  // lastByteTime gets the time each came.
  void ServeWhile(bool (*due)(), void (*serve)(), std::uint32_t &lastByteTime);
  // The whole frame at the start of the buffer is being handled: it stays
  // where it is until FrameDone, but is no longer Whole.
  void FrameTaken();
  // The bytes behind the frame just handled move to the start and count as
  // if they had just come. Nothing is left after a Clear meanwhile.
  void FrameDone();
  // Forgets every byte held.
  void Clear();

private:
  std::uint32_t Count(std::uint32_t got);
  bool WaitWhole(std::uint32_t start);

  const LinkFrameFormat &format_;
  LinkFrameInput &input_;
};
