#pragma once
// The I/O management: maps segments I and Q onto field I/O. A rebuild turns
// the loaded "CommConf" tree into an input and an output table of entries;
// the PLC block runs the input step before each PLC cycle and the output
// step after it. CANopen entries copy PDO slots of CanNodeTable; remote
// entries exchange 32-bit words and bits with other CAN stations by buffer
// and element number. All of it runs in the PLC thread.
//
// The kernel's calls (rebuild, input and output step) are declared in
// plclink/kernel/kernel_peers.h.

#include <cstddef>
#include <cstdint>

constexpr int kIoEntries = 64;
constexpr int kRemoteOutputBlock = 16;

// Entry types, the node types of the configuration tree.
enum : std::uint16_t {
  kIoCanInput = 100,
  kIoCanOutput = 101,
  kIoCanInput2 = 102,
  kIoCanOutput2 = 103,
  kIoCanModule = 10004,
  kIoRemoteWordsOut = 64000,
  kIoRemoteWordsIn = 64001,
  kIoRemoteBufferOut = 64002,
  kIoRemoteBufferIn = 64003,
  kIoRemoteBitsOut = 64004,
  kIoRemoteBitsIn = 64005,
};

constexpr std::uint32_t kIoResolved = 0x80;
constexpr std::uint16_t kRemoteBroadcastNode = 64;
constexpr std::uint16_t kRepeatOnce = 65535;

struct IoEntry {
  std::uint16_t type; // 0 ends the table
  // CANopen kinds: the PDO slot, once resolved; remote kinds: the buffer,
  // or its upper half.
  void *data;
  std::uint32_t segmentOffset;
  std::uint32_t lineOrBuffer;
  std::uint32_t node;         // 0: the own node
  std::uint32_t pdoOrHalf;    // PDO 1..4; 64000/64001: 1 = elements 8..15
  std::uint32_t resolveState; // bit 7 resolved, bits 16..23 the record
  std::uint32_t memoryOffset;
  std::uint16_t memorySize;
};

struct RemoteOutputRecord {
  std::uint32_t sent;
  std::uint32_t value;
  std::uint32_t nextRepeat;   // ms of GetTime
  std::uint16_t repeatPeriod; // 0 none; kRepeatOnce: once more at the next timer step
  std::uint16_t node;         // 0 own PDO2, 255 every remote station, else that node
};

struct IoManagmentData {
  char name[32]; // "IoManagmentData" once built
  IoEntry inputs[kIoEntries];
  IoEntry outputs[kIoEntries];
  RemoteOutputRecord *RemoteWordOutputs[128];
  RemoteOutputRecord *RemoteBitOutputs[256];
};

extern IoManagmentData IoManagement;

// A segment as the steps see it: its bytes, or null when not published.
struct IoSegment {
  std::uint8_t *base;
  std::uint32_t size;
};

// The rebuild, with the segments it zeroes given (I, Q, M).
void IoManagementRebuildIn(const IoSegment &i, const IoSegment &q, const IoSegment &m);
// The steps on a given segment.
void IoManagementInputStep(const IoSegment &i);
void IoManagementOutputStep(const IoSegment &q);

// Direction 1 inputs, 0 outputs; 1 when the entry is resolved.
int IoEntryResolve(IoEntry *entry, int direction);
// Posts one remote-data message to the CANopen master (see the client).
void RemoteDataSend(std::uint8_t command, std::uint8_t element, std::uint16_t buffer,
                    std::uint32_t value, std::uint16_t node);
// Repeat periods of remote output records; -1 for buffer or element means
// all, period -1 means once more. False for values out of range.
bool RemoteOutputPeriodSet(bool words, int buffer, int element, int period);
void RemoteOutputTimerStep();
