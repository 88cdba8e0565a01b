#include "plclink/libs/iec_strings.h"

#include <cstring>

#include "plclink/libs/text_ring.h"

namespace {

thread_local TextRing<10> stringRing;

// A result built in the next ring buffer. Positions and lengths are worked
// in 64 bits, so that no sum of two arguments overflows, and every copy is
// bounded by the room left in the buffer, whatever the caller asked for.
class RingResult {
public:
  RingResult() : begin_(stringRing.Next()), at_(begin_) {}

  // Copies at most n characters of text, stopping at its terminator or when
  // the buffer is full; n <= 0 copies nothing.
  void Copy(const char *text, std::int64_t n) {
    const std::int64_t room = begin_ + kRingTextSize - at_;
    for (n = n < room ? n : room; n > 0 && *text != 0; --n)
      *at_++ = *text++;
  }

  // Terminates the text after the last character written; byte 255 is
  // always the terminator, which cuts a full buffer at 255 characters.
  char *Finish() {
    begin_[kRingTextSize - 1] = 0;
    if (at_ < begin_ + kRingTextSize)
      *at_ = 0;
    return begin_;
  }

private:
  char *begin_;
  char *at_;
};

constexpr std::int64_t kWhole = kRingTextSize; // more than a buffer holds

std::int64_t Length(const char *text) {
  return static_cast<std::int64_t>(std::strlen(text));
}

// The positions of a text of n characters that the L characters from
// position P cover, as [first, end): a range partly before position 1 or
// past the end keeps only its part in the text, and one that misses the
// text covers nothing (end == first). first is never beyond n + 1, so the
// text from first or end is always inside the string or its terminator.
struct Range {
  std::int64_t first;
  std::int64_t end;
};

Range InText(std::int64_t p, std::int64_t l, std::int64_t n) {
  const std::int64_t first = p < 1 ? 1 : p > n + 1 ? n + 1 : p;
  const std::int64_t end = p + l > n + 1 ? n + 1 : p + l;
  return {first, end < first ? first : end};
}

} // namespace

extern "C" char *CONCAT(const char *in1, const char *in2) {
  RingResult result;
  result.Copy(in1, kWhole);
  result.Copy(in2, kWhole);
  return result.Finish();
}

extern "C" char *DELETE(const char *in, std::int32_t l, std::int32_t p) {
  RingResult result;
  const Range range = InText(p, l, Length(in));
  result.Copy(in, range.first - 1);
  result.Copy(in + (range.end - 1), kWhole);
  return result.Finish();
}

extern "C" std::int16_t FIND(const char *in1, const char *in2) {
  const char *found = std::strstr(in1, in2);
  return found != nullptr ? static_cast<std::int16_t>(found - in1 + 1) : 0;
}

extern "C" char *INSERT(const char *in1, const char *in2, std::int32_t p) {
  RingResult result;
  result.Copy(in1, p);
  if (p >= 0 && p <= Length(in1)) {
    result.Copy(in2, kWhole);
    result.Copy(in1 + p, kWhole);
  }
  return result.Finish();
}

extern "C" char *LEFT(const char *in, std::int32_t l) {
  RingResult result;
  result.Copy(in, l);
  return result.Finish();
}

extern "C" std::uint32_t LEN(const char *in) {
  return static_cast<std::uint32_t>(std::strlen(in));
}

extern "C" std::int16_t LIMIT(std::int16_t mn, std::int16_t in, std::int16_t mx) {
  if (in < mn)
    in = mn;
  return in > mx ? mx : in;
}

extern "C" char *MID(const char *in, std::int32_t l, std::int32_t p) {
  RingResult result;
  const std::int64_t n = Length(in);
  std::int64_t length = l;
  const std::int64_t position = p;
  if (position >= 1 && length >= 1 && position <= n) {
    if (position + length - 1 > n)
      length = n - position + 1;
    result.Copy(in + (position - 1), length);
  }
  return result.Finish();
}

extern "C" char *REPLACE(const char *in1, const char *in2, std::int32_t l, std::int32_t p) {
  RingResult result;
  const std::int64_t n = Length(in1);
  std::int64_t length = l;
  std::int64_t position = p;
  if (length < 0) { // the range lies to the left of P
    position += length;
    length = -length;
  }
  // A range that neither meets the text nor ends right before or starts
  // right after it replaces nothing: IN1 stays whole.
  if (position > n + 1 || position + length < 1) {
    result.Copy(in1, kWhole);
    return result.Finish();
  }
  const Range range = InText(position, length, n);
  result.Copy(in1, range.first - 1);
  result.Copy(in2, kWhole);
  result.Copy(in1 + (range.end - 1), kWhole);
  return result.Finish();
}

extern "C" char *RIGHT(const char *in, std::int32_t l) {
  RingResult result;
  if (l >= 0) {
    const std::int64_t n = Length(in);
    result.Copy(in + (n - (l < n ? l : n)), kWhole);
  }
  return result.Finish();
}
