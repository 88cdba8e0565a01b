/*
 * Turns the bytes of a symbol file into the records of a SymbolSet. SymbolFileParse checks the
 * file head, finds the chunk of types and has ReadTypes build a temporary type table from it;
 * ReadVariables then uses that table to turn a variable's type index into a size and a type name.
 * The types therefore have to be read before the variables. Names are copied into one pool owned
 * by the set, so the file bytes and the type table can go once parsing ends. The set's hash is
 * left to the caller.
 */
#include "plclink/online/symbols/symbol_file.h"

#include <cstring>
#include <new>

#include "plclink/fieldio/io_config/record_reader.h"

namespace {

constexpr std::uint32_t kFileHeadSize = 16;
constexpr std::uint32_t kFormat = 1;
constexpr std::uint32_t kVersionRefused = 2;
constexpr std::uint32_t kChunkHeadSize = 16;
constexpr std::uint32_t kChunkTypes = 2;
constexpr std::uint32_t kChunkVariables = 3;
constexpr std::uint32_t kRecordHeadSize = 16;
constexpr std::uint32_t kRecordType = 4;
constexpr std::uint32_t kRecordVariable = 5;
// Head and name length.
constexpr std::uint32_t kTypeRecordMin = kRecordHeadSize + 2;
// Head, access, segment, offset and name length.
constexpr std::uint32_t kVariableRecordMin = kRecordHeadSize + 10;
constexpr std::uint32_t kArrayEntrySize = 8;

// element is an index into the same type table, set for arrays and 0 for other classes.
struct TypeDef {
  std::uint32_t typeClass;
  std::uint32_t size;
  std::uint32_t element;
  const char *name;
};

// Offsets count from the start of the file, with body <= end. FindChunk does not check count;
// SymbolFileParse compares it with the chunk's bytes.
struct Chunk {
  std::uint32_t body;
  std::uint32_t end;
  std::uint32_t count;
};

// The accessors check no bounds: callers first compare the bytes left with what they are about to
// read.
class File {
public:
  File(const std::uint8_t *bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}

  std::uint32_t U32(std::uint32_t at) const { return LoadU32(bytes_ + at); }
  std::uint16_t U16(std::uint32_t at) const { return LoadU16(bytes_ + at); }
  const std::uint8_t *At(std::uint32_t at) const { return bytes_ + at; }

  // The first chunk of `kind` from `at` on, skipping the others; false when
  // one is cut short or none is there.
  bool FindChunk(std::uint32_t at, std::uint32_t kind, Chunk *chunk) const {
    for (;;) {
      // at is compared first because size_ - at would wrap for an offset behind the file. With 100
      // bytes and at 90, 10 are left, too few for a head.
      if (at > size_ || size_ - at < kChunkHeadSize)
        return false;
      const std::uint32_t length = U32(at + 4);
      // The lower limit makes every turn advance by at least 16 bytes, so a length of 0 cannot
      // loop forever; the upper one keeps at within the file.
      if (length < kChunkHeadSize || length > size_ - at)
        return false;
      if (U32(at) == kind) {
        *chunk = Chunk{at + kChunkHeadSize, at + length, U32(at + 12)};
        return true;
      }
      at += length;
    }
  }

private:
  const std::uint8_t *bytes_;
  std::uint32_t size_;
};

// Names copied out of the file, each cut at its length or its first NUL
// and terminated. A pool of the file's size holds them all: no two names
// share a byte of the file, and every name's record is longer than the name
// and its NUL.
class NamePool {
public:
  explicit NamePool(char *pool) : pool_(pool) {}
  const char *Add(const std::uint8_t *name, std::uint32_t length) {
    // A field of 8 bytes holding "abc" and NULs takes 4 bytes of the pool; an empty name still
    // takes one for its NUL.
    if (const void *nul = std::memchr(name, 0, length))
      length = std::uint32_t(static_cast<const std::uint8_t *>(nul) - name);
    char *out = pool_ + used_;
    std::memcpy(out, name, length);
    out[length] = 0;
    used_ += length + 1;
    return out;
  }

private:
  char *pool_;
  std::uint32_t used_ = 0;
};

// Reads the type records of `chunk`; the position behind the last in *end.
bool ReadTypes(const File &file, const Chunk &chunk, TypeDef *types, NamePool &names,
               std::uint32_t *end) {
  std::uint32_t at = chunk.body;
  for (std::uint32_t i = 0; i < chunk.count; ++i) {
    if (chunk.end - at < kTypeRecordMin)
      return false;
    const std::uint32_t length = file.U32(at + 4);
    if (length < kTypeRecordMin || length > chunk.end - at)
      return false;
    if (file.U32(at) != kRecordType) {
      types[i] = TypeDef{kSymbolClassSkipped, 0, 0, ""};
      at += length;
      continue;
    }
    const std::uint32_t typeClass = file.U32(at + 8);
    const std::uint32_t nameLength = file.U16(at + 16);
    // Counts the bytes the record must have as its parts become known; 64 bits keep the sums from
    // wrapping before they are compared with length.
    std::uint64_t need = kTypeRecordMin + std::uint64_t{nameLength};
    std::uint32_t element = 0;
    if (typeClass == kSymbolClassStruct || typeClass == 13 || typeClass == 23) {
      // One word more that the table does not keep.
      need += 4;
    } else if (typeClass == kSymbolClassArray) {
      if (need + 8 > length)
        return false;
      // With a name of 4 bytes need is 22 here: the element index lies at 22, the count at 26 and
      // the entries from 30, so a record of 46 bytes has room for 2 entries.
      element = file.U32(at + std::uint32_t(need));
      const std::uint32_t count = file.U32(at + std::uint32_t(need) + 4);
      need += 8;
      // The element may be a type further on in the chunk, so only its range can be checked yet.
      // Dividing the space left avoids multiplying a count that is still unchecked.
      if (element >= chunk.count || count > (length - need) / kArrayEntrySize)
        return false;
      need += std::uint64_t{count} * kArrayEntrySize;
    }
    if (need > length)
      return false;
    types[i] = TypeDef{typeClass, file.U32(at + 12), element,
                       names.Add(file.At(at + kTypeRecordMin), nameLength)};
    at += length;
  }
  *end = at;
  return true;
}

const char *TypeName(const TypeDef *types, const TypeDef &type) {
  if (type.typeClass == kSymbolClassStruct)
    return "DATA";
  if (type.typeClass != kSymbolClassArray)
    return type.name;
  // Looks one level down only, so an array that names itself as its element ends here as "DATA"
  // too. ReadTypes has checked the index.
  const TypeDef &element = types[type.element];
  return element.typeClass == kSymbolClassStruct || element.typeClass == kSymbolClassArray
             ? "DATA"
             : element.name;
}

bool ReadVariables(const File &file, const Chunk &chunk, const TypeDef *types,
                   std::uint32_t typeCount, NamePool &names, SymbolSet *set) {
  std::uint32_t at = chunk.body;
  for (std::uint32_t i = 0; i < chunk.count; ++i) {
    SymbolRecord &record = set->records[i];
    if (chunk.end - at < kRecordHeadSize)
      return false;
    if (file.U32(at) != kRecordVariable) {
      const std::uint32_t length = file.U32(at + 4);
      if (length < kRecordHeadSize || length > chunk.end - at)
        return false;
      record = SymbolRecord{"", "NONE", kSymbolClassSkipped, 0, 0, 0, {'n', 0}};
      at += length;
      continue;
    }
    if (chunk.end - at < kVariableRecordMin)
      return false;
    const std::uint32_t typeIndex = file.U32(at + 8);
    const std::uint32_t nameLength = file.U16(at + 24);
    // The subtraction cannot wrap, as the fixed part of the record was found to fit above.
    if (typeIndex >= typeCount || nameLength == 0 ||
        nameLength > chunk.end - at - kVariableRecordMin)
      return false;
    const TypeDef &type = types[typeIndex];
    record = SymbolRecord{names.Add(file.At(at + kVariableRecordMin), nameLength),
                          TypeName(types, type),
                          0,
                          file.U16(at + 18),
                          file.U32(at + 20),
                          type.size,
                          {char(*file.At(at + 16)), char(*file.At(at + 17))}};
    ++set->variables;
    // The name's end alone places the next record: a name of 5 bytes puts it 31 bytes on.
    at += kVariableRecordMin + nameLength;
  }
  return true;
}

} // namespace

// Expects a fresh set: variables is only added to, and a failure may leave the set partly filled.
bool SymbolFileParse(const std::uint8_t *bytes, std::uint32_t size, SymbolSet *set) {
  const File file(bytes, size);
  if (size < kFileHeadSize || file.U32(0) != kFormat || file.U32(8) >= kVersionRefused)
    return false;
  set->projectId = file.U32(12);
  Chunk typeChunk, variableChunk;
  // Bounding the count by the smallest record size keeps the allocation below in proportion to the
  // file and its count + 1 from wrapping.
  if (!file.FindChunk(file.U32(4), kChunkTypes, &typeChunk) ||
      typeChunk.count > (typeChunk.end - typeChunk.body) / kTypeRecordMin)
    return false;
  set->names.reset(new (std::nothrow) char[std::size_t{size} + 1]);
  std::unique_ptr<TypeDef[]> types(new (std::nothrow) TypeDef[typeChunk.count + 1]);
  if (!set->names || !types)
    return false;
  NamePool names(set->names.get());
  std::uint32_t afterTypes = 0;
  // The search goes on where the type records ended, so no variable name can overlap a type
  // record, which the size of the pool relies on. Variable counts are bounded by the bare head,
  // since a skipped record may be just 16 bytes long.
  if (!ReadTypes(file, typeChunk, types.get(), names, &afterTypes) ||
      !file.FindChunk(afterTypes, kChunkVariables, &variableChunk) ||
      variableChunk.count > (variableChunk.end - variableChunk.body) / kRecordHeadSize)
    return false;
  set->records.reset(new (std::nothrow) SymbolRecord[variableChunk.count + 1]);
  if (!set->records)
    return false;
  set->count = variableChunk.count;
  return ReadVariables(file, variableChunk, types.get(), typeChunk.count, names, set);
}
