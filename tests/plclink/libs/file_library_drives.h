#pragma once
// Temporary drives for the file and directory entries called straight from
// the test. Every address of the test's own counts as PLC memory here, so a
// test may hand over texts and buffers wherever they lie; where a program's
// arguments must lie is the matter of sys_records_test.cpp. The program's
// files and searches end with each test.

#include "host/kernel/memory_check.h"
#include "plclink/libs/sys_file.h"
#include "tests/host/kernel_files/temp_drives.h"

class FileLibraryDrives : public TempDrives {
protected:
  void TearDown() override {
    FileLibraryReset();
    TempDrives::TearDown();
  }

private:
  host::MemoryRegionEntry everything_{0x1000, 0xFFFFF000u, true};
};
