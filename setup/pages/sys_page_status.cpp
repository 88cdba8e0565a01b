#include "setup/pages/sys_page_status.h"

#include "setup/launcher/boot.h"
#include "setup/pages/system_page.h"

void UpdateSerialStatus(bool on) {
  EnterCriticalSection(&csSysPage);
  if (pSystemPage && pSystemPage->SerialIcon())
    pSystemPage->SerialIcon()->Check(on);
  LeaveCriticalSection(&csSysPage);
}

void UpdateEthernetStatus(bool on) {
  EnterCriticalSection(&csSysPage);
  if (pSystemPage && pSystemPage->EthIcon())
    pSystemPage->EthIcon()->Check(on);
  LeaveCriticalSection(&csSysPage);
}
