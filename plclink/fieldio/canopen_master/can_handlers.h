#pragma once
// What the starts of the CAN lines have installed, so that their stops undo
// exactly that and the interrupt handlers know their lines: per line the
// interrupt line and board base it was started with, and for the PCI board
// the lines that run on it and the line whose record holds the handler
// found before.

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"

struct CanLineHandler {
  bool installed; // the line's own handler (McmLineIsr) or the PCI board's serves it
  bool pci;
  std::uint16_t kind;
  std::uint8_t irq;
  std::uint32_t base;
};

struct CanPciBoardState {
  std::uint8_t lines; // bit n: line n runs on the board
  std::uint8_t irq;
  std::uint16_t saveLine; // whose save record holds the handler found before
};

extern CanLineHandler CanHandlers[kMcmLines];
extern CanPciBoardState CanPciBoard;
