#pragma once
// "Soft PLC": [SoftPLC] of SERVICE.INI, which the protocol driver reads when
// the HMI runtime opens it: whether the soft PLC runs, its boot project and
// how the programming system reaches it (serial port and speed, or TCP
// port). Apply writes; nothing is restarted.

#include "setup/pages/note_page.h"

class PageSoftPLC : public NotePage {
public:
  static INotePage *CreateObject(PegRect &rect);

  int Message(const PegMessage &message) override;
  void Apply() override;
  ~PageSoftPLC() override;

  // Shows the COM port and speed sets and hides the TCP/IP Port field
  // (serial), or the reverse.
  void DebugSerial(bool serial);

  static BtnInfo btnList[13];
  static const int btnCount;

private:
  explicit PageSoftPLC(const PegRect &rect);

  PegThing *comSet_ = nullptr;
  PegThing *speedSet_ = nullptr;
  PegThing *portField_ = nullptr;
};
