#pragma once
// The soft-PLC kernel for the fuzz targets: started once on the fuzzer's
// thread with its memories and drives on tmpfs, and brought back to a stopped
// kernel without a program before each input. Calls into downloaded code do
// nothing (no_plc_code.cpp).

#include <cstdint>
#include <vector>

#include "plclink/online/links/online_buffers.h"

class FuzzBytes;

void FuzzPlcStart();
void FuzzPlcReset();

// Serves one request whole as link A hands it to the dispatcher; a request
// whose code streams (a code download) brings its image behind the code, and
// the image is put into the code memory the download fills. Returns the
// answer's length.
std::uint32_t FuzzServe(const std::vector<std::uint8_t> &request, OnlineLink link = kLinkA);
// Puts a request into the request buffer as the links leave it there, with
// nothing behind it readable; FuzzRequestDone makes the buffer whole again.
const std::uint8_t *FuzzRequest(const std::vector<std::uint8_t> &request);
void FuzzRequestDone();
// Logs in (no PASSWORD.TXT: any password is taken).
void FuzzLogin(OnlineLink link = kLinkA);
// A session of at most 16 requests from the input on `link`, logged in first
// unless the input's first byte is odd: each a u8 that picks its code from
// `codes`, then its u16-led rest.
void FuzzServeSession(FuzzBytes &in, const std::uint8_t *codes, std::size_t count, OnlineLink link);
