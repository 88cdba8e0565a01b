#pragma once
// The identifier rules of the CANopen master: the default identifiers of a
// node record by device kind, and the line's identifier table that filters
// received frames (one byte per 11-bit identifier).

#include <cstdint>

#include "plclink/fieldio/canopen_master/can_records.h"

// Predefined identifiers.
constexpr std::uint16_t kCanIdNmt = 0x000;
constexpr std::uint16_t kCanIdSync = 0x080;
constexpr std::uint16_t kCanIdExchange = 0x440;

// Fills the record's twelve identifiers from its node id, device kind and
// SDO id variant. With swap (the own node, record 0) every transmit and
// receive pair of the PDOs and the SDO is exchanged and the line's second
// SDO channel gets its identifiers.
void CanNodeDefaultIds(CanLine *line, CanNodeRecord *record, bool swap);

// Sets the table entry of an identifier below 0x800; others are ignored.
void CanIdTableAdd(CanLine *line, std::uint16_t identifier, std::uint8_t entry);

// Builds the line's identifier table anew from its node records.
void CanIdTableRebuild(CanLine *line);
