#pragma once
// Rotating result buffers of the text-producing library entries. A PLC
// program copies a text result before it asks for more; each buffer stays
// valid until N further results. Every thread that runs PLC code keeps rings
// of its own, so a task on another thread never overwrites a text this
// thread is still reading.

#include <cstddef>

constexpr std::size_t kRingTextSize = 256; // at most 255 characters and the terminator

// Zero-initialised as a thread_local: the index starts at 0, so the first
// result goes to buffer 1.
template <std::size_t N> struct TextRing {
  char text[N][kRingTextSize];
  std::size_t index;

  char *Next() {
    index = (index + 1) % N;
    return text[index];
  }
};
