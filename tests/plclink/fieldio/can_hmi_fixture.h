#pragma once
// HMI.EXE with the real plug-in in a folder of its own, on a machine
// description whose [CAN] section the test gives (boards, simulated
// devices, bit rates); the programming system is plcclient over link A on
// TCP. HMI.EXE opens the driver with its default configuration: the CAN
// board of kind 0 on the memory window at 0xDB000, whose line 0 the PLC's
// start-up installs at 1 Mbit/s and runs. The frame log of every bus is
// "can.log" in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/plclink/plcclient_run.h"

class CanHmiTest : public ::testing::Test {
protected:
  // The [CAN] lines of a board on the start-up's memory window, bus 0.
  static constexpr const char *kWindowBoard = "Board1=window DB000 irq=5\n";

  void SetUp() override;
  void TearDown() override;

  // Writes machine.ini ([CAN] `can` with the frame log, then `more`
  // sections) and SERVICE.INI (`service_`), and starts HMI.EXE with
  // `hmiOptions` (say --read LABEL=SPEC) reading every 20 ms and going on
  // after failed reads. Fatal when the link's port is not published.
  void StartHmi(const std::string &can, const std::vector<std::string> &hmiOptions,
                const std::string &more = "");

  // plcclient with the words of `verb`; Ok expects exit status 0.
  plcclientrun::Run Client(const std::string &verb);
  std::string Ok(const std::string &verb);

  // Downloads `program`'s image of layout 128 (PLC_DIR/program) and its
  // task configuration, and starts it.
  void DownloadAndStart(const std::string &program);

  // Whether HMI.EXE printed "label = value" after the first `from` bytes
  // of its output, waiting up to a minute (a watchdog).
  bool HmiPrints(const std::string &label, const std::string &value, std::size_t from = 0);
  std::size_t HmiMark() { return hmi_.Output().size(); }

  // The frame log's frames of bus 0 as "ID#DATA" texts, without the first
  // `from` of them.
  std::vector<std::string> LoggedFrames(std::size_t from = 0);

  // A file of a builder program: PLC_DIR/program/file.
  static std::string PlcFile(const std::string &program, const std::string &file);

  // SERVICE.INI as StartHmi writes it; a test that boots a project puts
  // DEFAULT.PRG and DEFAULT.CHK into folder_ and drops BootProject=0.
  std::string service_ = "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=0\n";
  std::filesystem::path folder_; // the panel's drive C:
  host::ChildProgram hmi_;
  std::string port_;
};
