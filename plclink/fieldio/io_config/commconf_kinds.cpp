/*
 * Moves the kind-dependent data of a node from the record into the pool. CommConfParseSpecial
 * picks the parser by kind: several work out a size and copy the bytes as they are, kind 2 checks
 * its blocks first, and kind 4 builds tables of pointers. Reader and pool belong to the node
 * parser, so on success the reader must stand right behind the data, where the connector count is
 * read next.
 */
#include "plclink/fieldio/io_config/commconf_kinds.h"

namespace {

// Kinds kept as their wire bytes in one reservation of poolBytes.
bool Raw(RecordReader &in, CommConfPool &pool, std::uint64_t wireBytes, std::uint64_t poolBytes,
         void *&out) {
  // poolBytes must be at least wireBytes, as the copy is bounded by the record and not by the
  // reservation.
  return pool.Reserve(poolBytes, out) && in.Copy(out, wireBytes);
}

bool Kind1(RecordReader &in, CommConfPool &pool, void *&out) {
  constexpr std::size_t kLengthAt = 36;
  if (!in.Has(kLengthAt + 2))
    return false;
  // The u16 at offset 36 counts the bytes beyond a fixed 72: a value of 8 gives 80. Only the first
  // 38 bytes are checked above; the copy finds out whether the rest is there.
  const std::uint64_t bytes = 72u + LoadU16(in.Here() + kLengthAt);
  return Raw(in, pool, bytes, bytes, out);
}

// A 23-byte head and four blocks, each led by a u16 length that counts
// itself: 1 = u32, 3 x u8, u16, u8, then text; 2 = bytes; 3 = u8 A, u8 B,
// A + B u16 values; 4 = bytes.
bool Kind2(RecordReader &in, CommConfPool &pool, void *&out) {
  constexpr std::size_t kHead = 23;
  if (!pool.Reserve(kCommConfKind2Bytes, out))
    return false;
  // The checks run on a copy of the reader, so the original still stands at the start and can take
  // head and blocks in one piece.
  RecordReader scan = in;
  if (!scan.Skip(kHead))
    return false;
  for (int block = 1; block <= 4; ++block) {
    std::uint16_t length;
    const std::uint8_t *start = scan.Here();
    // A length of 2 is an empty block. Anything smaller has to be refused before the subtraction,
    // which is unsigned and would wrap.
    if (!scan.U16(length) || length < 2 || !scan.Skip(length - 2u))
      return false;
    if (block == 1 && length < 2 + 10)
      return false;
    // Block 3 must hold the values it announces: A = 2 and B = 1 need 4 + 2 * 3 = 10 bytes. The
    // length test comes first because the two counts lie at offsets 2 and 3.
    if (block == 3 && (length < 4 || 4u + 2u * (start[2] + start[3]) > length))
      return false;
  }
  const std::size_t bytes = scan.Position() - in.Position();
  return bytes <= kCommConfKind2Bytes && in.Copy(out, bytes);
}

bool Kind4(RecordReader &in, CommConfPool &pool, void *&out) {
  void *place;
  if (!pool.Reserve(sizeof(CommConfListHead), place))
    return false;
  // Set before the lists are read, so a list cut short can still be reached, with counts covering
  // just its finished entries.
  out = place;
  auto *head = static_cast<CommConfListHead *>(place);
  if (!(in.U8(head->kept8a) && in.U8(head->kept8b) && in.U32(head->first32a) &&
        in.U16(head->first16) && in.U32(head->first32b) && in.U32(head->second32a) &&
        in.U16(head->second16) && in.U32(head->second32b)))
    return false;
  std::uint16_t countA, countB;
  if (!(in.U16(countA) && in.U16(countB)))
    return false;

  if (!pool.Reserve(4u * countA, place))
    return false;
  head->itemsA = static_cast<std::uint8_t **>(place);
  for (std::uint16_t i = 0; i < countA; ++i) {
    constexpr std::size_t kItemHead = 7; // u16, u16, u16, u8 length
    if (!in.Has(kItemHead))
      return false;
    // The length byte is the last of the 7 head bytes; a length of 5 makes a 12-byte item, head
    // included.
    const std::uint64_t bytes = kItemHead + in.Here()[6];
    if (!Raw(in, pool, bytes, bytes, place))
      return false;
    head->itemsA[i] = static_cast<std::uint8_t *>(place);
    head->countA = static_cast<std::uint16_t>(i + 1);
  }

  if (!pool.Reserve(4u * countB, place))
    return false;
  head->itemsB = static_cast<CommConfListItemB **>(place);
  for (std::uint16_t i = 0; i < countB; ++i) {
    constexpr std::size_t kItemHead = 10;
    if (!in.Has(kItemHead))
      return false;
    const std::uint8_t countC = in.Here()[9];
    // C items grow from 10 wire bytes to 16 in memory through alignment. Three of them reserve 64
    // bytes for 40 on the wire, head included.
    if (!pool.Reserve(16u + 16u * countC, place))
      return false;
    auto *item = static_cast<CommConfListItemB *>(place);
    // These results need no test, since the 10 bytes were checked above.
    in.U8(item->kept8a);
    in.U32(item->kept32);
    in.U8(item->kept8b);
    in.U16(item->kept16);
    in.U8(item->kept8c);
    in.Skip(1); // the count, known already
    for (std::uint8_t c = 0; c < countC; ++c) {
      CommConfListItemC &sub = item->Items()[c];
      if (!(in.U8(sub.kept8a) && in.U16(sub.kept16a) && in.U16(sub.kept16b) && in.U32(sub.kept32) &&
            in.U8(sub.kept8b)))
        return false;
      item->countC = static_cast<std::uint8_t>(c + 1);
    }
    head->itemsB[i] = item;
    head->countB = static_cast<std::uint16_t>(i + 1);
  }
  return true;
}

bool Kind5(RecordReader &in, CommConfPool &pool, void *&out) {
  if (!in.Has(3))
    return false;
  const std::uint64_t pairs = LoadU16(in.Here() + 1);
  // The u16 at offset 1 counts 2-byte values behind a 3-byte head. Five values are 13 wire bytes;
  // the pool is asked for 14 and rounds to 16.
  return Raw(in, pool, 3 + 2 * pairs, 4 + 2 * pairs, out);
}

} // namespace

bool CommConfParseSpecial(RecordReader &in, CommConfPool &pool, std::uint16_t kind,
                          std::uint32_t size, void *&out) {
  out = nullptr;
  switch (kind) {
  case 0:
    // Kind 0 alone goes by the size field; the other kinds ignore it.
    return Raw(in, pool, size, size, out);
  case 1:
    return Kind1(in, pool, out);
  case 2:
    return Kind2(in, pool, out);
  case 3:
    return Raw(in, pool, 16, 16, out);
  case 4:
    return Kind4(in, pool, out);
  case 5:
    return Kind5(in, pool, out);
  default:
    // Nothing is consumed and out stays null, so the node goes on as if it had no special data.
    return true;
  }
}
