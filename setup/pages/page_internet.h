#pragma once
// "Internet": e-mail, web and FTP services of SERVICE.INI. Apply writes them
// and starts or stops the FTP server.

#include "setup/pages/note_page.h"

class PageInternet : public NotePage {
public:
  static INotePage *CreateObject(PegRect &rect);

  void Apply() override;

  static BtnInfo btnList[13];
  static const int btnCount;

private:
  explicit PageInternet(const PegRect &rect);
};
