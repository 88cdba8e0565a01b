/*
 * Passes activity changes to the icons of the registered page. The critical section is held until
 * Check returns, so the page cannot withdraw and be deleted in the middle of a call.
 */
#include "setup/pages/sys_page_status.h"

#include <atomic>

#include "setup/launcher/boot.h"
#include "setup/pages/system_page.h"

void UpdateSerialStatus(bool on) {
  // Called for every received byte: an unchanged state takes no lock.
  static std::atomic<bool> last{false};
  if (last.exchange(on, std::memory_order_relaxed) == on)
    return;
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
