/*
 * Fills a settings page from SERVICE.INI and writes it back on request. The constructor creates
 * the controls and ties each to a row of btnList; Apply later reads marks and texts through those
 * same rows, so the page keeps no values in members. Changes made on screen reach the file only in
 * Apply. Once the file is written, Apply also starts or ends the FTP server to match its check
 * box.
 */
#include "setup/pages/page_internet.h"

#include <cstdio>
#include <new>

#include "host/kernel/profile.h"
#include "setup/launcher/ftp_service.h"
#include "setup/launcher/page_utilities.h"
#include "setup/launcher/tcp_config.h"
#include "setup/pages/sys_page_choices.h"
#include "setup/pages/sys_page_edit.h"
#include "setup/pages/sys_page_font.h"
#include "setup/pages/wb_string.h"

namespace {

// Indexes into btnList, so a row moved there must be moved here too. The eight addresses have to
// stay rows 0 to 7, because their key names are worked out from the row.
constexpr int kRowAddress1 = 0, kRowEmail = 8, kRowServer = 9, kRowHttp = 10, kRowFtp = 11,
              kRowAccount = 12;
constexpr int kTextLength = 119;

// Asks for 120, one more than the 119 characters Apply passes to WriteText. A missing key reads as
// an empty text.
std::string EmailSetting(const char *key) {
  return ReadSetting("Email Settings", key, "", kTextLength + 1, kServiceIni);
}

bool Active(const char *section) {
  return GetPrivateProfileIntA(section, "Active", 0, kServiceIni) != 0;
}

} // namespace

// F4 and SH+F4 share the code 0x028D and differ in the fifth value, so a new row needs a pair of
// code and fifth value that no other row has.
BtnInfo PageInternet::btnList[13] = {
    {10, nullptr, "F5", 0x028E, 0, nullptr},
    {10, nullptr, "F6", 0x028F, 0, nullptr},
    {10, nullptr, "F7", 0x0290, 0, nullptr},
    {10, nullptr, "F8", 0x0291, 0, nullptr},
    {10, nullptr, "F9", 0x0292, 0, nullptr},
    {10, nullptr, "F10", 0x0293, 0, nullptr},
    {10, nullptr, "F11", 0x0294, 0, nullptr},
    {10, nullptr, "F12", 0x0295, 0, nullptr},
    {0, LookupString(24), "F2", 0x028B, 0, nullptr},
    {11, LookupString(28), "F3", 0x028C, 0, nullptr},
    {0, LookupString(24), "SH+F4", 0x028D, 1, nullptr},
    {0, LookupString(24), "F4", 0x028D, 0, nullptr},
    {17, LookupString(43), "SH+F3", 0x028C, 1, nullptr},
};
const int PageInternet::btnCount = 13;

INotePage *PageInternet::CreateObject(PegRect &rect) {
  // A failed allocation of the page itself gives null instead of an exception, so the caller has
  // to test the result.
  return new (std::nothrow) PageInternet(rect);
}

PageInternet::PageInternet(const PegRect &rect) : NotePage(rect, btnList, btnCount) {
  PegFont *font = SysPageFont();
  const PegRect area = mClient;
  const int half = area.Width() / 2;
  const int fieldWidth = half - 30;

  // The group first takes the whole page height. Fit has to shrink it to its contents before
  // mReal.bottom is used to place the rows beneath it.
  PegGroup *addresses =
      MakeGroup(this, PegRect(area.left + 2, area.top + 2, area.right - 2, area.bottom - 2),
                LookupString(27), font);
  const PegRect inner = addresses->mClient;
  for (int column = 0; column < 2; ++column) {
    Column fields(addresses, inner.left + 4 + column * half, inner.top + 4, 6);
    // Column 0 takes rows 0 to 3 and column 1 rows 4 to 7, so Address1 to Address4 stand on the
    // left and Address5 to Address8 on the right.
    for (int row = 4 * column; row < 4 * column + 4; ++row) {
      auto *field = new SysPageEdit(btnList[row], font,
                                    FieldWidthBeside(btnList[row], font, half - 16), kHintFirst);
      char key[12];
      std::snprintf(key, sizeof key, "Address%d", row + 1);
      field->DataSet(EmailSetting(key).c_str());
      fields.Below(field);
    }
  }
  // The account field belongs to the group although its row is the last of the list. ContentBottom
  // is taken after both columns are filled, so the field lands under them.
  Column below(addresses, inner.left + 4, ContentBottom(addresses) + 8, 6);
  auto *account = new SysPageEdit(btnList[kRowAccount], font, fieldWidth, kHintAbove);
  account->DataSet(EmailSetting("Account").c_str());
  below.Below(account);
  Fit(addresses, 6);

  Column left(this, area.left + 6, addresses->mReal.bottom + 8, 8);
  SysPageCheck *email = MakeCheck(btnList[kRowEmail], font, LookupString(18));
  email->SetSelected(Active("Email"));
  left.Below(email);
  auto *server = new SysPageEdit(btnList[kRowServer], font, fieldWidth, kHintAbove);
  server->DataSet(EmailSetting("Server").c_str());
  left.Below(server);

  Column right(this, area.left + half + 6, addresses->mReal.bottom + 8, 8);
  SysPageCheck *http = MakeCheck(btnList[kRowHttp], font, LookupString(19));
  http->SetSelected(Active("WebServer"));
  right.Below(http);
  SysPageCheck *ftp = MakeCheck(btnList[kRowFtp], font, LookupString(40));
  ftp->SetSelected(Active("FtpServer"));
  right.Below(ftp);
}

void PageInternet::Apply() {
  Wait(true);
  WriteNumber("Email", "Active", IsMarked(btnList[kRowEmail]) ? 1 : 0, kServiceIni);
  WriteText("Email Settings", "Server", FieldText(btnList[kRowServer]), kTextLength, kServiceIni);
  for (int row = kRowAddress1; row < kRowAddress1 + 8; ++row) {
    char key[12];
    std::snprintf(key, sizeof key, "Address%d", row + 1);
    WriteText("Email Settings", key, FieldText(btnList[row]), kTextLength, kServiceIni);
  }
  WriteText("Email Settings", "Account", FieldText(btnList[kRowAccount]), kTextLength, kServiceIni);
  WriteNumber("WebServer", "Active", IsMarked(btnList[kRowHttp]) ? 1 : 0, kServiceIni);
  const bool ftp = IsMarked(btnList[kRowFtp]);
  WriteNumber("FtpServer", "Active", ftp ? 1 : 0, kServiceIni);
  // A marked box without an active network matches neither branch: the setting is saved, but no
  // server is started now. An unmarked box ends the server whether or not the network is up.
  if (ftp && IsNetworkActive())
    RunFtpServer(false);
  else if (!ftp)
    EndFtpServer();
  Wait(false);
}
