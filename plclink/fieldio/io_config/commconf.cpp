/*
 * Parses a "CommConf" record into a tree whose root lives in the store and whose other parts lie
 * in the fixed pool. CommConfLoad checks the name, resets the store, reads the header and hands
 * versions 0 and 1 to NodeParser. The parser goes depth first with one reader and one pool, so the
 * order of its reads is the record's layout. Its cut flag, once set, ends the child loops at all
 * levels. Pointers into the tree go stale at the next release or matching load.
 */
#include "plclink/fieldio/io_config/commconf.h"

#include <cstring>

#include "plclink/fieldio/io_config/commconf_pool.h"
#include "plclink/fieldio/io_config/commconf_kinds.h"
#include "plclink/fieldio/io_config/record_reader.h"

namespace {

constexpr char kName[] = "CommConf";
// The name counts 9 bytes with its terminator, then 1 for the kind and 4 each for size and
// version: 18.
constexpr std::size_t kHeaderBytes = 18; // name, kind, size, version
// Deeper trees are cut; the I/O management reads three levels.
constexpr int kMaxDepth = 32;

struct CommConfStore {
  CommConfPool pool;
  CommConfNode root;
  char name[20];
  std::uint8_t kind;
  std::uint32_t size;
  std::uint32_t version;
  std::uint8_t block[44];
  bool loaded;
};

CommConfStore &TheStore() {
  static CommConfStore *store = new CommConfStore{}; // zero, as at load
  return *store;
}

// Parses nodes from the bytes after the header into the pool.
class NodeParser {
public:
  NodeParser(const std::uint8_t *record, std::size_t size, bool version1, CommConfPool &pool)
      : in_(record, size, kHeaderBytes), version1_(version1), pool_(pool) {}

  // False when the node's own fields, parameters or special data could not
  // be completed; its lists may be cut even when true (Cut tells).
  bool Node(CommConfNode &node, int depth) {
    if (!Fixed(node) || !Parameters(node.parameterCount, node.parameters) ||
        !in_.U32(node.specialSize) ||
        !CommConfParseSpecial(in_, pool_, node.specialKind, node.specialSize, node.special))
      return Stop(false);
    std::uint16_t connectors, children;
    // The node's own data are complete at this point, so missing list counts end the parse but
    // keep the node.
    if (!in_.U16(connectors) || !in_.U16(children))
      return Stop(true);
    // A failure among the connectors has already set the cut flag. The children would start at an
    // unknown place, so they are not tried, but the node stays.
    if (Connectors(node, connectors))
      Children(node, children, depth);
    return true;
  }

  std::size_t Position() const { return in_.Position(); }

private:
  // Sets the flag that ends the whole parse and passes result through, so a caller can mark the
  // cut and return in one statement.
  bool Stop(bool result) {
    cut_ = true;
    return result;
  }

  // The chain stops at the first field that cannot be read, leaving the later ones as they were.
  // Version 1 has one more word between the output size and the memory address; reading it in
  // version 0 would shift everything after it.
  bool Fixed(CommConfNode &n) {
    if (!(in_.U8(n.first) && in_.U32(n.type) && in_.U16(n.number) && in_.U16(n.specialKind) &&
          in_.U8(n.kept8a) && in_.U32(n.kept32) && in_.U8(n.kept8b) && in_.U32(n.inputBitAddress) &&
          in_.U32(n.inputBitSize) && in_.U32(n.outputBitAddress) && in_.U32(n.outputBitSize)))
      return false;
    if (version1_ && !in_.U32(n.extraWord))
      return false;
    return in_.U32(n.memoryBitAddress) && in_.U32(n.memoryBitSize) && in_.U16(n.parameterCount);
  }

  // The table and every parameter; count ends as the number kept.
  bool Parameters(std::uint16_t &count, CommConfParam **&table) {
    // count refers to the field in the node or connector, so the wire value is saved before the
    // field restarts at 0 and grows with the table.
    const std::uint16_t wanted = count;
    count = 0;
    void *place;
    // Four bytes an entry fits the 32-bit pointers that the size asserts in the header require.
    if (!pool_.Reserve(4u * wanted, place))
      return false;
    table = static_cast<CommConfParam **>(place);
    for (std::uint16_t i = 0; i < wanted; ++i) {
      CommConfParam head{};
      if (!(in_.U32(head.kept32) && in_.U16(head.number) && in_.U8(head.kept8) &&
            in_.U16(head.kept16) && in_.U32(head.length)))
        return false;
      // 16 bytes of head, the data and 3 spare; length 4 asks for 23, which the pool rounds to 24.
      // The sum is 64-bit because a length of 4294967295 would wrap to 18 in 32 bits and seem to
      // fit.
      if (!pool_.Reserve(std::uint64_t{head.length} + 19, place))
        return false;
      auto *param = static_cast<CommConfParam *>(place);
      *param = head;
      if (!in_.Copy(param + 1, head.length))
        return false;
      // Entered only once the data are copied. A parameter that fails before this keeps its pool
      // space but is not in the table.
      table[i] = param;
      count = static_cast<std::uint16_t>(i + 1);
    }
    return true;
  }

  bool Connectors(CommConfNode &node, std::uint16_t count) {
    void *place;
    if (!pool_.Reserve(4u * count, place))
      return Stop(false);
    node.connectors = static_cast<CommConfConnector **>(place);
    for (std::uint16_t i = 0; i < count; ++i) {
      CommConfConnector head{};
      if (!(in_.U8(head.kept8) && in_.U32(head.kept32a) && in_.U16(head.kept16a) &&
            in_.U32(head.kept32b) && in_.U16(head.kept16b) && in_.U32(head.kept32c) &&
            in_.U16(head.parameterCount)) ||
          !pool_.Reserve(sizeof(CommConfConnector), place))
        return Stop(false);
      auto *connector = static_cast<CommConfConnector *>(place);
      *connector = head;
      if (!Parameters(connector->parameterCount, connector->parameters))
        return Stop(false);
      // A connector whose parameters were cut never gets here, so it is left out together with
      // those parameters already read.
      node.connectors[i] = connector;
      node.connectorCount = static_cast<std::uint16_t>(i + 1);
    }
    return true;
  }

  void Children(CommConfNode &node, std::uint16_t count, int depth) {
    void *place;
    // The root has depth 0, so no node lies deeper than 32 and the recursion is bounded.
    if (depth >= kMaxDepth || !pool_.Reserve(4u * count, place)) {
      Stop(false);
      return;
    }
    node.children = static_cast<CommConfNode **>(place);
    // A child can succeed and still have set the cut flag. It is then kept, and the loop ends
    // before a next child is read from the wrong place.
    for (std::uint16_t i = 0; i < count && !cut_; ++i) {
      if (!pool_.Reserve(sizeof(CommConfNode), place)) {
        Stop(false);
        return;
      }
      // The pool hands out zeroed memory, so the child's counts and table pointers start at 0 and
      // null.
      auto *child = static_cast<CommConfNode *>(place);
      if (!Node(*child, depth + 1))
        return;
      node.children[i] = child;
      node.childCount = static_cast<std::uint16_t>(i + 1);
    }
  }

  RecordReader in_;
  const bool version1_;
  CommConfPool &pool_;
  bool cut_ = false;
};

} // namespace

std::uint32_t CommConfLoad(const std::uint8_t *record, std::uint32_t remaining) {
  CommConfStore &s = TheStore();
  s.loaded = false;
  // The comparison covers the terminator too, so a longer name with the same start does not match.
  // On a mismatch only the loaded flag changes; the tree held before stays.
  if (!record || remaining < sizeof kName || std::memcmp(record, kName, sizeof kName) != 0)
    return 0;
  CommConfRelease();
  RecordReader header(record, remaining, sizeof kName);
  std::uint32_t size, version;
  if (!(header.U8(s.kind) && header.U32(size) && header.U32(version)))
    return 0; // too short to say what it holds
  std::memcpy(s.name, kName, sizeof kName);
  s.size = size;
  s.version = version;
  if (version >= 2) {
    // Size 100 gives 115, or 50 if only 50 bytes remain. The header fields are kept, but the root
    // stays empty and the flag false. The 64-bit sum keeps a huge size from wrapping.
    const std::uint64_t skipped = std::uint64_t{size} + 15;
    return static_cast<std::uint32_t>(skipped < remaining ? skipped : remaining);
  }
  NodeParser parser(record, remaining, version == 1, s.pool);
  parser.Node(s.root, 0);
  // Parameters reserves its table even for a count of 0, so this turns true as soon as the root's
  // fixed fields were read. A tree cut later still counts as loaded.
  s.loaded = s.pool.Attempted();
  return static_cast<std::uint32_t>(parser.Position());
}

void CommConfRelease() {
  CommConfStore &s = TheStore();
  s.pool.Reset();
  // Resetting the pool only rewinds it, so the root must be cleared or its pointers would lead
  // into space about to be reused.
  s.root = CommConfNode{};
  std::memset(s.name, 0, sizeof s.name);
  s.kind = 0;
  s.size = 0;
  s.version = 0;
  s.loaded = false;
}

bool CommConfIsLoaded() {
  return TheStore().loaded;
}

const char *CommConfName() {
  return TheStore().name;
}

CommConfNode *CommConfRoot() {
  return &TheStore().root;
}

std::uint8_t CommConfKind() {
  return TheStore().kind;
}

std::uint32_t CommConfSize() {
  return TheStore().size;
}

std::uint32_t CommConfVersion() {
  return TheStore().version;
}

const std::uint8_t *CommConfBlock() {
  return TheStore().block;
}

std::uint32_t CommConfPoolFill() {
  return TheStore().pool.Fill();
}
