#pragma once
// The "CAN" I/O configuration record: lines, each with its nodes and their
// items. The store keeps a copy of the record and where each line, node and
// item lies in it. Nothing in the soft PLC reads it further.

#include <cstddef>
#include <cstdint>
#include <vector>

struct CanConfItemB {
  const std::uint8_t *head;                // 10 bytes: u32 key at 1, u16 at 6, count C at 9
  std::vector<const std::uint8_t *> items; // C items of 8 bytes
};

struct CanConfNode {
  const std::uint8_t *head; // 27 bytes: node number at 4, counts A at 23 and B at 25
  std::uint16_t number;
  std::vector<const std::uint8_t *> itemsA; // u16 item number at 0, length at 3
  std::vector<CanConfItemB> itemsB;
};

struct CanConfLine {
  const std::uint8_t *head; // 53 bytes: node count at 52
  std::vector<CanConfNode> nodes;
};

// As ConfConfLoad, for a "CAN" record.
std::uint32_t CanConfLoad(const std::uint8_t **position, std::uint32_t remaining);
void CanConfRelease();

bool CanConfIsLoaded();
const std::vector<std::uint8_t> &CanConfCopy();
std::size_t CanConfLineCount();
// Null at or past the count.
const CanConfLine *CanConfLineAt(std::size_t index);
const CanConfNode *CanConfNodeFind(const CanConfLine &line, std::uint16_t nodeNumber);
const std::uint8_t *CanConfItemA(const CanConfNode &node, std::uint16_t itemNumber);
// The B item whose u32 at 1 is key.
const CanConfItemB *CanConfItemBFind(const CanConfNode &node, std::uint32_t key);
