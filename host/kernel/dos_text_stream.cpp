/*
 * Plugs four callbacks into a C library stream through fopencookie, so stdio does the buffering
 * while line ends are translated block by block. One heap object, shared by the callbacks, holds
 * the descriptor and a byte read too far; it lives until the stream closes.
 */
#include "host/kernel/dos_text_stream.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace host::dos {
namespace {

struct TextFile {
  int descriptor;
  int pending = -1; // a byte read ahead after a CR at the end of a block
};

ssize_t ReadSome(int descriptor, char *buffer, size_t size) {
  ssize_t got;
  do
    got = read(descriptor, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t TextRead(void *cookie, char *buffer, size_t size) {
  TextFile &file = *static_cast<TextFile *>(cookie);
  size_t have = 0;
  if (file.pending >= 0 && size > 0) {
    buffer[have++] = static_cast<char>(file.pending);
    file.pending = -1;
  }
  if (have < size) {
    ssize_t got = ReadSome(file.descriptor, buffer + have, size - have);
    if (got < 0 && have == 0)
      return -1;
    if (got > 0)
      have += static_cast<size_t>(got);
  }
  // The result is never empty while bytes came in: a CR is dropped only when its LF follows, so 0
  // still means end of file.
  size_t out = 0; // out <= i: the block shrinks in place
  for (size_t i = 0; i < have; ++i) {
    char c = buffer[i];
    if (c == '\r') {
      if (i + 1 < have && buffer[i + 1] == '\n')
        continue;
      // The block ends in CR, so one more byte decides: LF folds the pair, another byte waits for
      // the next call, and at end of file the CR stays.
      if (i + 1 == have) {
        char next;
        if (ReadSome(file.descriptor, &next, 1) == 1) {
          if (next == '\n') {
            buffer[out++] = '\n';
            continue;
          }
          // Unsigned, so that byte 0xFF is kept as 255 and not as -1, which means none.
          file.pending = static_cast<unsigned char>(next);
        }
      }
    }
    buffer[out++] = c;
  }
  return static_cast<ssize_t>(out);
}

ssize_t TextWrite(void *cookie, const char *buffer, size_t size) {
  TextFile &file = *static_cast<TextFile *>(cookie);
  std::string text;
  text.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n')
      text += '\r';
    text += buffer[i];
  }
  for (size_t done = 0; done < text.size();) {
    ssize_t put = write(file.descriptor, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return -1;
    done += static_cast<size_t>(put);
  }
  // Counts the caller's bytes, not those on disk: "a\nb" writes 4 and reports 3.
  return static_cast<ssize_t>(size);
}

int TextSeek(void *cookie, off64_t *offset, int whence) {
  TextFile &file = *static_cast<TextFile *>(cookie);
  off64_t wanted = *offset;
  if (whence == SEEK_CUR && file.pending >= 0)
    wanted -= 1; // the byte read ahead is not consumed yet
  off64_t position = lseek64(file.descriptor, wanted, whence);
  if (position < 0)
    return -1;
  // Dropped only once the seek has worked; after a failed one the byte is still due.
  file.pending = -1;
  *offset = position;
  return 0;
}

int TextClose(void *cookie) {
  auto *file = static_cast<TextFile *>(cookie);
  int result = close(file->descriptor);
  delete file;
  return result;
}

} // namespace

FILE *OpenTextStream(int descriptor, const char *mode) {
  auto *file = new TextFile{descriptor};
  FILE *stream = fopencookie(file, mode, {TextRead, TextWrite, TextSeek, TextClose});
  if (!stream) {
    close(descriptor);
    delete file;
  }
  return stream;
}

} // namespace host::dos
