// The kit's three singletons: screen, presentation manager and message
// queue. They are made on first use and live until the process ends (never
// destroyed, so that objects of a program deleted late still find them).

#include "host/gui/kit.h"

#include <atomic>
#include <mutex>

#include "host/gui/peg_message_queue.h"
#include "host/gui/peg_presentation_manager.h"
#include "host/gui/peg_screen.h"

namespace host::gui {

namespace {

struct Kit {
  PegScreen *screen = nullptr;
  PegMessageQueue *queue = nullptr;
  PegPresentationManager *presentation = nullptr;
};

std::once_flag gOnce;
std::atomic<Kit *> gKit{nullptr};

Kit &TheKit() {
  std::call_once(gOnce, [] {
    int width = 640, height = 480;
    ScreenSizeFromMachine(&width, &height);
    auto *kit = new Kit;
    kit->screen = new PegScreen(width, height);
    kit->queue = new PegMessageQueue;
    kit->presentation = new PegPresentationManager(kit->screen->Rect());
    gKit = kit;
  });
  return *gKit.load();
}

} // namespace

bool KitMade() {
  return gKit != nullptr;
}

} // namespace host::gui

PegScreen *PegThing::Screen() {
  return host::gui::TheKit().screen;
}
PegPresentationManager *PegThing::Presentation() {
  return host::gui::TheKit().presentation;
}
PegMessageQueue *PegThing::MessageQueue() {
  return host::gui::TheKit().queue;
}
