#pragma once
// The download verbs of plcclient: a program image streamed as a download
// (service 100 or 128) or an online change (34), the commit of the boot
// project (65) and the I/O configuration download (45), written from the
// wire format.

#include <cstdint>
#include <string>
#include <vector>

namespace plcclient {

// The request for `verb` (download, online-change, commit, io-config) with
// the bytes of its file: an image of the given layout (100 or 128) for the
// first two, the boot project as it lies on the panel for commit, the
// configuration record for io-config. False (and the reason in `error`) for
// an unknown verb or layout or an image too short to carry a header. An image
// of layout 128 becomes the request itself: a caller done with it moves it in.
bool DownloadRequest(const std::string &verb, std::vector<std::uint8_t> file, int layout,
                     std::vector<std::uint8_t> &request, std::string &error);
// "status N", and the names the PLC could not bind; false when the status
// is not 0 or names stayed unbound (the program does not run then).
bool DownloadAnswer(const std::vector<std::uint8_t> &answer, std::string &text);

} // namespace plcclient
