// plcclient: talks to the soft PLC's programming-system link from the
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/plcclient/link_a_client.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: plcclient (--tcp HOST:PORT | --serial PATH [--baud N]) [--timeout MS]\n"
               "                 request HEX\n"
               "  request HEX   send one online request (hex bytes, service code first) over\n"
               "                block link A and print the answer in hex\n");
}

bool ParseNumber(const char *text, unsigned long max, unsigned long &value) {
  char *end = nullptr;
  value = std::strtoul(text, &end, 10);
  return *text && !*end && value <= max;
}

} // namespace

int main(int argc, char **argv) {
  std::string tcp, serial, verb, hex;
  unsigned long baud = 38400, timeout = 1000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--tcp" && hasValue) {
      tcp = argv[++i];
    } else if (a == "--serial" && hasValue) {
      serial = argv[++i];
    } else if (a == "--baud" && hasValue) {
      if (!ParseNumber(argv[++i], 4000000, baud))
        return Usage(), 2;
    } else if (a == "--timeout" && hasValue) {
      if (!ParseNumber(argv[++i], 600000, timeout))
        return Usage(), 2;
    } else if (verb.empty() && a == "request" && hasValue) {
      verb = a;
      hex = argv[++i];
    } else {
      return Usage(), 2;
    }
  }
  std::vector<std::uint8_t> request;
  if (verb.empty() || tcp.empty() == serial.empty()) {
    Usage();
    return 2;
  }
  if (!plcclient::ParseHex(hex, request) || request.empty()) {
    std::fprintf(stderr, "plcclient: the request must be a non-empty hex byte string\n");
    return 2;
  }

  std::string error;
  std::unique_ptr<plcclient::Transport> transport;
  if (!tcp.empty()) {
    std::size_t colon = tcp.rfind(':');
    unsigned long port = 0;
    if (colon == std::string::npos || !ParseNumber(tcp.c_str() + colon + 1, 65535, port)) {
      std::fprintf(stderr, "plcclient: --tcp wants HOST:PORT\n");
      return 2;
    }
    transport =
        plcclient::TcpConnect(tcp.substr(0, colon), static_cast<std::uint16_t>(port), error);
  } else {
    transport = plcclient::SerialOpen(serial, static_cast<std::uint32_t>(baud), error);
  }
  if (!transport) {
    std::fprintf(stderr, "plcclient: %s\n", error.c_str());
    return 1;
  }

  plcclient::LinkAClient client(*transport, plcclient::RealTimePacer());
  client.SetTimeout(static_cast<std::uint32_t>(timeout));
  std::vector<std::uint8_t> answer;
  if (!client.Request(request, answer)) {
    std::fprintf(stderr, "plcclient: %s\n", client.Error().c_str());
    return 1;
  }
  std::printf("%s\n", plcclient::ToHex(answer).c_str());
  return 0;
}
