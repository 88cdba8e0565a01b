#include "plclink/libs/library_placeholders.h"

extern "C" std::uint32_t PRTANA() {
  return 0;
}

extern "C" std::uint32_t PRTREAL() {
  return 0;
}

extern "C" std::uint32_t PRTMSG() {
  return 0;
}

extern "C" std::uint32_t ShmOpen() {
  return 0;
}

extern "C" std::uint32_t ShmRead() {
  return 0;
}

extern "C" std::uint32_t ShmWrite() {
  return 0;
}

extern "C" std::uint32_t E2PROM() {
  return 0;
}

extern "C" PlcBool ShmTrigger() {
  return PlcFalse;
}

extern "C" PlcBool IoUpdateInputs() {
  return PlcFalse;
}

extern "C" PlcBool IoUpdateOutputs() {
  return PlcFalse;
}
