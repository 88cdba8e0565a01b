/*
 * Plays the peer from a borrowed buffer: FuzzZmPeer sets it and resets the receive state, and each
 * read then refills the ring before taking one byte. FuzzZmDrive prepares the files separately and
 * touches none of that state.
 */
#include "tests/fuzz/zm_fuzz_port.h"

#include <filesystem>

#include "setup/filetransfer/com_port.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"
#include "tests/fuzz/fuzz_drives.h"

ZQUEUE zm_receive_queue;

namespace {

// Points into the caller's buffer, which must outlive the reads.
const std::uint8_t *gData = nullptr;
std::size_t gLeft = 0;

void TopUp() {
  // A byte is passed over only once the ring has taken it, so a full ring loses nothing.
  while (gLeft > 0 && zqueue_insert(&zm_receive_queue, *gData) == 0) {
    ++gData;
    --gLeft;
  }
}

} // namespace

void FuzzZmPeer(const std::uint8_t *data, std::size_t size) {
  gData = data;
  gLeft = size;
  zqueue_init(&zm_receive_queue);
  zm_reset_receiver();
  zm_escape_session(false);
  zm_clear_capabilities();
  junk_pathnames = 0;
  current_file_size = -1;
}

void FuzzZmDrive() {
  FuzzDrivesStart();
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(FuzzHostPath(""), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  static const std::uint8_t kText[] = "some bytes\r\n";
  for (const char *name : {"prPlcLink.DLL", "extVar.DLL", "SETUP.INI", "sub/A.TXT"}) {
    std::filesystem::create_directories(FuzzHostPath("sub"), ignored);
    // Leaves out the terminating zero: 12 bytes.
    FuzzPut(name, kText, sizeof kText - 1);
  }
}

int ComPortOpen(int) {
  return 1;
}
int ComPortSet(int, char, short, short, int) {
  return 1;
}
void ComPortClose() {}
bool ComPortIsOpen() {
  return true;
}

int ComPortRxChar(int) {
  TopUp();
  return zqueue_extract(&zm_receive_queue);
}

int ComPortRxPending() {
  TopUp();
  return zqueue_extract(&zm_receive_queue);
}

bool ComPortTxChar(int) {
  return true;
}

void ComPortRequestStop(bool) {}

// With gLeft at 0 and three bytes still queued this stays false until they are read.
bool ComPortStopRequested() {
  return gLeft == 0 && zqueue_empty(&zm_receive_queue);
}
