// The object dictionary's text front end: one command line in the PLC
// browser's number syntax, its entry printed in the browser's style.
#include <cstring>
#include <string>

#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_wire.h"
#include "plclink/online/browser/browser_numbers.h"

namespace {

constexpr std::uint8_t kTextCommandTag = 147;
constexpr std::uint8_t kAnswerHead[] = {146, 0, 0, 4, 0, 0, 0};
constexpr std::uint32_t kRequestRoom = 16 + 4 + 0x100 + 4;
constexpr std::uint32_t kBinaryAnswerRoom = 16 + 4 + 0x100 + 4;

void AddNumber(std::string &text, const char *label, std::uint32_t value, std::uint8_t bits) {
  char digits[12];
  PlcBrowserFormatNumber(digits, value, bits, BrowserNumberForm::kHex);
  text += "\r\n";
  text += label;
  text += digits;
}

} // namespace

std::uint32_t NetDictTextCommand(std::uint8_t *answer, std::uint32_t answerSize,
                                 const char *command) {
  std::uint32_t at = 0;
  // The nine numbers are, in order, the command code, a word for the request's head, and the
  // item's index, subindex, attribute, type, a further word, length and value. The answer is
  // printed from the same offsets.
  std::uint32_t numbers[9];
  for (std::uint32_t &n : numbers)
    n = PlcBrowserParseNumber(command, &at);
  const std::uint8_t code = static_cast<std::uint8_t>(numbers[0]);
  const std::uint8_t type = static_cast<std::uint8_t>(numbers[5]);
  std::uint32_t length = numbers[7];
  const char *text = nullptr;
  if (NetDictIsText(type)) {
    // The text follows the length after one separator.
    at = 0;
    // The first pass took nine numbers and so ran into the text. Reading eight again leaves at
    // just behind the length, and the typed length gives way to the measured one, at most 255.
    for (int i = 0; i < 8; ++i)
      PlcBrowserParseNumber(command, &at);
    text = command + at + (command[at] ? 1 : 0);
    length = static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(text), 0xFF));
  }

  std::uint8_t request[kRequestRoom] = {kTextCommandTag, code};
  StoreU16(request + 2, static_cast<std::uint16_t>(numbers[1]));
  std::uint8_t *item = request + 4;
  StoreU16(item, static_cast<std::uint16_t>(numbers[2]));
  StoreU16(item + 2, static_cast<std::uint16_t>(numbers[3]));
  item[4] = static_cast<std::uint8_t>(numbers[4]);
  item[5] = type;
  StoreU16(item + 6, static_cast<std::uint16_t>(numbers[6]));
  std::uint32_t requestLength = 4;
  if (code == 2) {
    // A write: head, then the data (the value's bytes, or the text).
    StoreU32(item + 8, text ? length : std::min<std::uint32_t>(length, 4));
    if (text)
      std::memcpy(item + 12, text, length);
    else
      StoreU32(item + 12, numbers[8]);
    // Data is padded to whole words, at least one: a text of 5 bytes takes 8 and gives 4 + 12 + 8
    // = 24, a number gives 4 + 12 + 4 = 20. The longest text takes 256 and still fits
    // kRequestRoom.
    requestLength += 12 + std::max<std::uint32_t>(4, (LoadU32(item + 8) + 3) & ~3u);
  } else if (code == 6) {
    // The name overwrites the item from its first byte and has no terminator, so its length shows
    // only in requestLength. Without a text type it is empty and just the four head bytes go out.
    const char *name = text ? text : "";
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(name), 20));
    std::memcpy(item, name, n);
    requestLength += n;
  } else {
    StoreU32(item + 8, length);
    StoreU32(item + 12, numbers[8]);
    requestLength += 16;
  }

  std::uint8_t binary[kBinaryAnswerRoom];
  std::uint32_t binaryLength = 0;
  const std::uint16_t status =
      NetDictCommand(binary, request, requestLength, sizeof binary, &binaryLength);

  std::string out;
  // The four head bytes and an entry's 16 fixed bytes must be there before a field is read;
  // otherwise the text stays empty.
  if ((code == 1 || code == 5 || code == 7) && status == 0 && binaryLength >= 4 + 16) {
    const std::uint8_t *r = binary + 4;
    const std::uint8_t entryType = r[5];
    const std::uint32_t entryLength = LoadU32(r + 8);
    AddNumber(out, "Index:     16#", LoadU16(r), 16);
    AddNumber(out, "SubIdx:    16#", LoadU16(r + 2), 16);
    AddNumber(out, "Attribute: 16#", r[4], 8);
    AddNumber(out, "Type:      16#", entryType, 8);
    AddNumber(out, "Length:    16#", entryLength, 32);
    if (NetDictIsText(entryType)) {
      // An answer has its text behind the 16 fixed bytes, whereas a write request has it at 12.
      // The copy ends at the entry's length, the received bytes or a NUL, whichever comes first.
      const std::uint32_t room = binaryLength - 4 - 16;
      const char *data = reinterpret_cast<const char *>(r + 16);
      out += "\r\nData: String: ";
      out.append(data, strnlen(data, std::min(entryLength, room)));
    } else {
      AddNumber(out, "Data:      16#", LoadU32(r + 12), 32);
    }
  }
  // Seven head bytes and the terminator are the least answer. The command has run by now, so a 0
  // does not mean that a write was left undone.
  if (answerSize < sizeof kAnswerHead + 1)
    return 0;
  std::memcpy(answer, kAnswerHead, sizeof kAnswerHead);
  const std::uint32_t textRoom = answerSize - sizeof kAnswerHead - 1;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), textRoom));
  std::memcpy(answer + sizeof kAnswerHead, out.data(), n);
  answer[sizeof kAnswerHead + n] = '\0';
  return static_cast<std::uint32_t>(sizeof kAnswerHead) + n + 1;
}
