#pragma once
// HMI.EXE with the real plug-in in a folder of its own, on a machine
// description whose [CAN] section the test gives (boards, simulated
// devices, raw nodes, bit rates); the programming system is plcclient over
// link A on TCP. HMI.EXE opens the driver with its default configuration:
// the CAN board of kind 0 on the memory window at 0xDB000, whose line 0 the
// PLC's start-up installs at 1 Mbit/s and runs. The frame log of every bus
// is "can.log" in the folder.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/kernel/program_starter.h"
#include "tests/plclink/plcclient_run.h"

class CanHmiTest : public ::testing::Test {
protected:
  // The [CAN] lines of a board on the start-up's memory window, bus 0.
  static constexpr const char *kWindowBoard = "Board1=window DB000 irq=5\n";
  // A clock that ends the board's settle wait at once.
  static constexpr const char *kSteppingClock = "[RTC]\nStepPerRead=1\n";

  void SetUp() override;
  void TearDown() override;

  // Puts PLC_DIR/program's DEFAULT.PRG and DEFAULT.CHK into the folder and
  // lets the PLC load them at power-up; StartHmi then waits for the load.
  void BootProject(const std::string &program);

  // Writes machine.ini ([CAN] `can` with the frame log, then `more`
  // sections) and SERVICE.INI, and starts HMI.EXE with `hmiOptions` (say
  // --read LABEL=SPEC) reading every 20 ms and going on after failed reads.
  // Fatal when the link's port is not published or the boot project not
  // loaded.
  void StartHmi(const std::string &can, const std::vector<std::string> &hmiOptions,
                const std::string &more = "");

  // Reads what HMI.EXE wrote so far: a full pipe would stop it, and a
  // HMI.EXE reading what is not there yet complains at every round.
  void Drain();
  // Polls `done` (draining HMI.EXE) until it holds, HMI.EXE ended or a
  // minute passed (a watchdog); whether it held.
  bool WaitFor(const std::function<bool()> &done);

  // plcclient with the words of `verb`; Ok expects exit status 0.
  plcclientrun::Run Client(const std::string &verb);
  std::string Ok(const std::string &verb);

  // Downloads `program`'s image of layout 128 (PLC_DIR/program) and its
  // task configuration, and starts it.
  void DownloadAndStart(const std::string &program);

  // Whether HMI.EXE printed "label = value" after the first `from` bytes
  // of its output, waiting for it; what it printed when not.
  ::testing::AssertionResult HmiPrints(const std::string &label, const std::string &value,
                                       std::size_t from = 0);
  std::size_t HmiMark() { return hmi_.Output().size(); }

  // The frame log's whole lines of bus 0 as "ID#DATA" texts, without the
  // first `from` of them.
  std::vector<std::string> LoggedFrames(std::size_t from = 0);
  // How often the frame log holds `frame` so far.
  std::size_t LoggedCount(const std::string &frame);
  // Whether the frame log holds `frame`, waiting for it.
  bool Logged(const std::string &frame);

  // Lets the raw node of [CAN] waiting for this start file play its script.
  void Go(const std::string &startFile);

  // A file of a builder program: PLC_DIR/program/file.
  static std::string PlcFile(const std::string &program, const std::string &file);

  std::filesystem::path folder_; // the panel's drive C:
  host::ChildProgram hmi_;
  std::string port_;

private:
  bool bootProject_ = false;
};
