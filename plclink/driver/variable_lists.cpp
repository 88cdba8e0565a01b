// Lists are not served yet: no list can be defined, so none is ever read.
#include "plclink/driver/variable_lists.h"

#include "plclink/driver/request_packs.h"

std::int16_t DrvDefineList(VarListItem *, std::uint16_t, std::uint8_t) {
  return kResultNoMemory;
}

std::uint16_t DrvStartListRead(std::uint8_t, RequestNotifier *) {
  return std::uint16_t(-6); // the list has no read blocks
}

void DrvServeListRead(std::uint8_t, std::uint8_t) {}

std::int16_t DrvListStorePart(std::uint8_t, const double *, std::uint16_t count) {
  return std::int16_t(count);
}

void DrvListErrorPart(std::uint8_t, const double *, std::uint16_t) {}

std::int16_t DrvListGetValues(std::uint8_t, double *, std::uint16_t) {
  return 0;
}

std::int16_t DrvListGetErrorValues(std::uint8_t, double *, std::uint16_t) {
  return 0;
}

RequestNotifier *DrvListNotifier(std::uint8_t) {
  return nullptr;
}

void DrvListsReset() {}

void DrvListsFree() {}
