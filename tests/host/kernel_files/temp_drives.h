#pragma once
// A test fixture that gives the process its own drives: C: and D: are fresh
// folders in a temporary directory, named by a machine description loaded
// with host::MachineLoad. Everything is removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/kernel/machine.h"

class TempDrives : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    std::filesystem::create_directory(base_ / "flash");
    std::filesystem::create_directory(base_ / "disk2");
    std::ofstream(base_ / "machine.ini") << "[Drives]\nC=flash\nD = disk2\n";
    ASSERT_TRUE(host::MachineLoad((base_ / "machine.ini").string()));
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  // Host paths below the temporary directory ("flash/..." is drive C:).
  std::filesystem::path Host(const std::string &relative) const { return base_ / relative; }

  void Put(const std::string &relative, const std::string &content) const {
    std::filesystem::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << content;
  }

  std::string Get(const std::string &relative) const {
    std::ifstream file(Host(relative), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  bool Exists(const std::string &relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Host(relative)));
  }

  std::filesystem::path base_;
};
