#pragma once
// "Misc": the OPC and remote-access switches of SERVICE.INI, and the
// maintenance password with its Check button, which unlocks Shell and Log
// of the settings page. Apply writes; nothing is restarted.

#include "setup/pages/note_page.h"

class PageMisc : public NotePage {
public:
  static INotePage *CreateObject(PegRect &rect);

  int Message(const PegMessage &message) override;
  void Apply() override;

  static BtnInfo btnList[11];
  static const int btnCount;

private:
  explicit PageMisc(const PegRect &rect);
};
