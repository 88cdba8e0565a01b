#pragma once
// The network-variable unit's state, shared by its files.

#include <atomic>
#include <cstdint>

#include "host/kernel/sync.h"
#include "host/net/winsock.h"
#include "plclink/fieldio/netvar/net_queue.h"
#include "plclink/fieldio/netvar/net_variables.h"

// The sender of a queued request, as its record head keeps it.
struct NetPeer {
  std::uint32_t address; // network order
  std::uint16_t port;    // network order
};

struct NetUnit {
  bool running;
  std::atomic<bool> stopping;
  NetInterface udp;
  winsock::SOCKET socketA, socketB, socketC;
  CRITICAL_SECTION lock;
  HANDLE receiver;
  std::uint32_t hostAddress, hostAddressCount;
  std::uint16_t boundPort;
  // Local ports of A and C once they have sent (network order): the receive
  // thread drops datagrams from them.
  std::atomic<std::uint16_t> portA, portC;

  NetQueue readRequests, writeRequests, received, toSend;
  NetQueueDescriptor readDescriptors[20], writeDescriptors[20];
  NetQueueDescriptor receivedDescriptors[40], toSendDescriptors[40];
  std::uint8_t readBuffer[1024], writeBuffer[1024];
  std::uint8_t receivedBuffer[20480], toSendBuffer[20480];

  NetPendingRequest pending[kNetPendingRequests];
  std::uint8_t answerData[kNetPendingRequests][kNetMaxReadData];
  bool answerToPlc[kNetPendingRequests]; // the answer buffer is PLC memory: check it

  // The request NetNextRequest returned last: its queue and sender.
  NetQueue *current;
  NetPeer currentPeer;

  NetDropCounts drops;
};

NetUnit &TheNetUnit();

// Holds the unit's critical section for a scope.
class NetLock {
public:
  NetLock() : section_(&TheNetUnit().lock) { EnterCriticalSection(section_); }
  ~NetLock() { LeaveCriticalSection(section_); }
  NetLock(const NetLock &) = delete;
  NetLock &operator=(const NetLock &) = delete;

private:
  CRITICAL_SECTION *section_;
};

// Sends a datagram from socket s to address (network order) at port 1201.
void NetSendTo(winsock::SOCKET s, std::uint32_t address, const std::uint8_t *datagram,
               std::uint32_t size);
// Files one received datagram (the receive thread's body; tests call it too).
void NetDispatch(const NetPeer &peer, const std::uint8_t *datagram, std::uint32_t size);
// Empties the pending table and the queues.
void NetRequestsReset();
void NetRegistryClear();
// Marks the pending read as one whose answer goes to PLC memory (checked).
void NetMarkAnswerToPlc(std::uint32_t address, std::uint32_t tag, std::uint32_t index,
                        std::uint32_t subindex);
