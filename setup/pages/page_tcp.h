#pragma once
// "TCP/PPP": the Ethernet addresses and the serial line of HMI.INI. Apply
// saves both records and restarts the interfaces at once (under the busy
// pointer), then the FTP server when the network came up.

#include "setup/launcher/ppp_config.h"
#include "setup/pages/note_page.h"

class PageTCP : public NotePage {
public:
  static INotePage *CreateObject(PegRect &rect);

  int Message(const PegMessage &message) override;
  void Apply() override;
  ~PageTCP() override;

  static BtnInfo btnList[16];
  static const int btnCount;

private:
  explicit PageTCP(const PegRect &rect);
  void BuildSerial(const PegRect &area, PegFont *font);
  void BuildEthernet(const PegRect &area, PegFont *font);
  void EnableBaudRates(bool on);
  // False (and the error shown) when a non-empty address field is not a
  // dotted IPv4 address.
  bool AddressesValid();
  void ApplyEthernet(int &netStarted);
  void ApplySerial(int &netStarted);

  _tagPPPConfig serial_{};
  PegThing *serialGroup_ = nullptr;
  PegThing *pppAddress_ = nullptr; // shown by "Advanced"
  PegThing *defaultButton_ = nullptr;
};
