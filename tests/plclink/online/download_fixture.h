#pragma once
// The PLC kernel on the test's thread with drives of its own, and images of
// the PLC image builder put into the code memories the way link A streams
// them, so that the download services complete them as after a real
// download.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plclink/online/links/online_buffers.h"
#include "tests/host/kernel_files/temp_drives.h"
#include "tests/plclink/online/plc_images.h"

using Bytes = std::vector<std::uint8_t>;
using plcimages::Image;
using plcimages::ImportListAt;
using plcimages::Number;
using plcimages::PouNumber;
using plcimages::WithImports;

class DownloadTest : public TempDrives {
protected:
  void SetUp() override;
  void TearDown() override;

  // Streams the image as link A does for service `code` (100, 128 or 34)
  // and hands the request to the dispatcher. The answer is in answer().
  void Download(const Bytes &image, std::uint8_t code);
  // Hands a request of its own to the dispatcher, as the link gives it.
  void Serve(const Bytes &request, OnlineLink link = kLinkA);
  Bytes answer() const { return answer_; }

  static void Cycles(int count);
  static std::uint8_t *M();
  static std::uint8_t *I();
  static std::uint8_t *Q();

private:
  Bytes answer_;
};

// Status 0 followed by the names, each with its NUL.
Bytes StatusAndNames(std::uint16_t status, const std::vector<std::string> &names = {});
