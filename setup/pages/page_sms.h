#pragma once
// "SMS": the phone numbers, PIN and message centre of the messaging service
// and its modem port, in SERVICE.INI. Apply writes; nothing is restarted.

#include "setup/pages/note_page.h"

class PageSMS : public NotePage {
public:
  static INotePage *CreateObject(PegRect &rect);

  void Apply() override;

  static BtnInfo btnList[15];
  static const int btnCount;

private:
  explicit PageSMS(const PegRect &rect);
};
