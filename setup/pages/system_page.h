#pragma once
// The System Manager's main page: the system report, the serial and Ethernet
// activity icons, Start, Debug, Settings and Reboot, the six brightness
// buttons and the report's scroll buttons (only when the report does not
// fit). Start and Debug hand over to the HMI runtime in normal or local
// debug mode.

#include "setup/pages/btn_info.h"
#include "setup/pages/sys_check_bitmap.h"

class SystemPage : public PegWindow {
public:
  SystemPage();
  ~SystemPage() override;

  int Message(const PegMessage &message) override;

  SysCheckBitmap *SerialIcon() const { return serialIcon_; }
  // Null when the FTP server was not running when the page was built.
  SysCheckBitmap *EthIcon() const { return ethIcon_; }
  PegTextBox *Report() const { return report_; }

  static BtnInfo btnList[12];
  static const int btnCount;

private:
  void Withdraw();
  void HandOver(const char *local);
  void Brightness(WORD id);

  PegTextBox *report_ = nullptr;
  SysCheckBitmap *serialIcon_ = nullptr;
  SysCheckBitmap *ethIcon_ = nullptr;
  int heldKey_ = 0;
  bool heldShift_ = false;
  bool releaseFont_ = false;
};
