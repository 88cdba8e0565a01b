/* The SDO tasks of the CANopen master's own node, for the end-to-end tests:
   each request that reaches TASK_SDOREQUEST1 or TASK_SDOREQUEST2 through
   object 24131 is logged in M and accepted or refused; the cycle fills the
   upload buffer (object 53100) once and mirrors the download buffer
   (object 53101) into M.

   M: MD0 cycles, MD4 requests logged; from MB16 one 12-byte entry per
   request (at most 10) with what the master filled in: command, size,
   index, subindex (u16 each), the task's number, a 0 byte and the value
   (size and value only for downloads, else 0).
   From MB160 the download buffer: MD160 length, MW164 flag, MD168 its data
   bytes 0-3, MD172 bytes 252-255, MW176 bytes 256-257 (beyond the capacity).

   Task 1 accepts downloads to 0x2000 and answers uploads of 0x2001 sub 1, 2
   and 3 with 4, 2 and 1 bytes; task 2 accepts downloads to 0x2100. Every
   other download is refused (result 5), every other upload gets size 3,
   which no answer has. The upload buffer holds 20 bytes 0xA0, 0xA1, ... */
#include "plc.h"

typedef struct __attribute__((packed)) {
  uint16_t service;
  uint32_t p[6];
  uint32_t r[5];
  uint16_t status;
} SyscallBlock;

typedef struct __attribute__((packed)) {
  uint8_t command;
  uint8_t size;
  uint16_t index;
  uint16_t subindex;
  uint16_t result;
  uint32_t value;
} SdoRequest;

typedef struct __attribute__((packed)) {
  uint32_t capacity;
  uint32_t length;
  uint16_t flag;
  uint8_t data[258];
} PlcBuffer;

PLC_IMPORT(void, SYSCALL, (volatile void *));

enum { kLogCount = 4, kLogFirst = 16, kLogEntries = 10, kMirror = 160 };
enum { kServiceObjectFind = 19 };

static volatile void *Find(uint16_t index) {
  SyscallBlock block = {0};
  block.service = kServiceObjectFind;
  block.p[0] = index;
  SYSCALL(&block);
  return block.status == 0 ? (volatile void *)block.r[0] : 0;
}

static volatile SdoRequest *Request(void) {
  return (volatile SdoRequest *)Find(24131);
}

static int IsDownload(uint8_t command) {
  return command == 0x23 || command == 0x2B || command == 0x2F;
}

/* Size and value of an upload request are what the last request left. */
static void Log(volatile SdoRequest *request, uint8_t task) {
  const uint32_t n = PLC_M(uint32_t, kLogCount);
  if (n >= kLogEntries)
    return;
  const uint32_t at = kLogFirst + 12 * n;
  const int download = IsDownload(request->command);
  PLC_M(uint8_t, at) = request->command;
  PLC_M(uint8_t, at + 1) = download ? request->size : 0;
  PLC_M(uint16_t, at + 2) = request->index;
  PLC_M(uint16_t, at + 4) = request->subindex;
  PLC_M(uint8_t, at + 6) = task;
  PLC_M(uint8_t, at + 7) = 0;
  PLC_M(uint32_t, at + 8) = download ? request->value : 0;
  PLC_M(uint32_t, kLogCount) = n + 1;
}

void sdo_request1(void) {
  volatile SdoRequest *request = Request();
  if (request == 0)
    return;
  Log(request, 1);
  if (IsDownload(request->command)) {
    request->result = request->index == 0x2000 ? 0 : 5;
    return;
  }
  static const uint8_t kSizes[] = {4, 2, 1};
  static const uint32_t kValues[] = {0x12345678, 0xBEEF, 0x5A};
  if (request->index == 0x2001 && request->subindex >= 1 && request->subindex <= 3) {
    request->size = kSizes[request->subindex - 1];
    request->value = kValues[request->subindex - 1];
  } else {
    request->size = 3;
  }
}

void sdo_request2(void) {
  volatile SdoRequest *request = Request();
  if (request == 0)
    return;
  Log(request, 2);
  if (IsDownload(request->command))
    request->result = request->index == 0x2100 ? 0 : 5;
  else
    request->size = 3;
}

void PLC_PRG(void) {
  PLC_M(uint32_t, 0) += 1;
  volatile PlcBuffer *upload = (volatile PlcBuffer *)Find(53100);
  if (upload != 0 && upload->flag == 0) {
    for (int i = 0; i < 20; ++i)
      upload->data[i] = (uint8_t)(0xA0 + i);
    upload->length = 20;
    upload->flag = 1;
  }
  volatile PlcBuffer *download = (volatile PlcBuffer *)Find(53101);
  if (download != 0) {
    PLC_M(uint32_t, kMirror) = download->length;
    PLC_M(uint16_t, kMirror + 4) = download->flag;
    for (int i = 0; i < 4; ++i) {
      PLC_M(uint8_t, kMirror + 8 + i) = download->data[i];
      PLC_M(uint8_t, kMirror + 12 + i) = download->data[252 + i];
    }
    PLC_M(uint8_t, kMirror + 16) = download->data[256];
    PLC_M(uint8_t, kMirror + 17) = download->data[257];
  }
}
