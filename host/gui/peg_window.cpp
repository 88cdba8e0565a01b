/*
 * Adds closing and a modal run to the plain object. Execute blocks in the presentation manager's
 * loop until EndModal supplies a result, then destroys the window, so the window should be
 * allocated with new.
 */
#include "host/gui/peg_window.h"

#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"

PegWindow::PegWindow(const PegRect &rect, WORD style) : PegThing(rect, 0, style) {
  AddStatus(PSF_MOVEABLE | PSF_SIZEABLE);
}

PegWindow::PegWindow(WORD style) : PegThing(0, style) {
  AddStatus(PSF_MOVEABLE | PSF_SIZEABLE);
}

int PegWindow::Message(const PegMessage &message) {
  if (message.type == PM_CLOSE) {
    // A modal window only ends its loop here with result 0; Execute does the destroying once the
    // loop has returned.
    if (Presentation()->ModalWindow() == this)
      EndModal(0);
    else
      Destroy(this);
    return 0;
  }
  return PegThing::Message(message);
}

void PegWindow::Draw() {
  if (!IsVisible())
    return;
  BeginDraw();
  StandardBorder(GetColor(PCI_NORMAL));
  DrawChildren();
  EndDraw();
}

int PegWindow::Execute() {
  // A modal loop pops the queue: only the GUI thread may run one.
  if (!MessageQueue()->MayActHere()) {
    int result = 0;
    MessageQueue()->Invoke([&] { result = Execute(); });
    return result;
  }
  PegPresentationManager *pm = Presentation();
  if (!Parent())
    pm->Add(this);
  // If the window was deleted during the loop, no member may be used afterwards; result is a local
  // and can still be returned.
  bool deleted = false;
  int result = pm->RunModal(this, &deleted);
  if (!deleted)
    Destroy(this);
  return result;
}

void PegWindow::EndModal(int result) {
  Presentation()->EndModal(this, result);
}
