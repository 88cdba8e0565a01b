// Network variables from peers: datagrams of every kind filed as the receive
// thread files them (NetDispatch), the telegrams and requests they queue
// taken as the PLC loop takes them (NetExchange, NetServeRequests), and the
// object dictionary's binary commands (NetDictCommand) and text front end
// (NetDictTextCommand). The unit is set up as NetVarInit sets it up, but
// without its sockets and receive thread: what it sends reaches no socket.
// Input: operations, each a u8 picking it and its u16-led bytes.
#include "host/net/winsock.h"
#include "plclink/fieldio/netvar/net_dict.h"
#include "plclink/fieldio/netvar/net_unit.h"
#include "plclink/fieldio/netvar/net_variables.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_plc.h"

namespace {

void UnitStart() {
  static const bool started = [] {
    NetUnit &unit = TheNetUnit();
    unit.udp = {"UDP",           kNetMaxDatagram, NetSendTelegram,  NetReceiveTelegram,
                NetWriteRequest, NetReadRequest,  NetRequestStatus, NetNextRequest,
                NetAnswer};
    unit.socketA = unit.socketB = unit.socketC = INVALID_SOCKET;
    InitializeCriticalSection(&unit.lock);
    NetRequestsReset();
    unit.running = true;
    return NetRegistryAdd(&unit.udp);
  }();
  if (!started)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzPlcReset();
  UnitStart();
  NetDictReset();
  NetListsClear(false);
  NetRequestsReset();
  NetDropsReset();
  const std::int32_t slot = NetRegistrySlot("UDP");
  FuzzBytes in(data, size);
  for (int n = 0; n < 32 && !in.Empty(); ++n) {
    const std::uint8_t op = in.U8();
    switch (op % 6) {
    case 0: {
      const NetPeer peer{in.U32(), in.U16()};
      const std::vector<std::uint8_t> datagram = in.Chunk();
      NetDispatch(peer, datagram.data(), std::uint32_t(datagram.size()));
      break;
    }
    case 1: {
      // The answer's room exactly as given: nothing may be written past it.
      std::vector<std::uint8_t> answer(in.U16() % 1024);
      const std::vector<std::uint8_t> request = in.Chunk();
      std::uint32_t length = 0;
      NetDictCommand(answer.data(), request.data(), std::uint32_t(request.size()),
                     std::uint32_t(answer.size()), &length);
      if (length > answer.size())
        __builtin_trap();
      break;
    }
    case 2: {
      std::vector<std::uint8_t> answer(in.U16() % 1024);
      std::vector<std::uint8_t> line = in.Chunk();
      line.push_back(0);
      const std::uint32_t length = NetDictTextCommand(answer.data(), std::uint32_t(answer.size()),
                                                      reinterpret_cast<const char *>(line.data()));
      if (length > answer.size())
        __builtin_trap();
      break;
    }
    case 3:
      NetExchange(slot, in.U8());
      break;
    case 4:
      NetServeRequests();
      break;
    default:
      NetTransmitTelegrams();
      break;
    }
  }
  return 0;
}
