// The panel viewer: shows the framebuffer of a running panel in a window and
// sends the window's keys and pointer to the panel.
//
//   viewer <machine description> [--scale N] [--screenshot FILE]
//
// The description's [Display] SharedFile names the framebuffer file and
// InputSocket the panel's input socket. With a [Touch] panel the left button
// touches the screen where it is pressed; otherwise the pointer drives the
// panel's PS/2 mouse. With --screenshot the viewer writes
// what its window shows to FILE (BMP, 24 bits) each time it gets SIGUSR1.
// It prints "viewer: showing" once the first picture is on the screen and
// "viewer: screenshot FILE" after each screenshot.

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel/machine.h"
#include "tools/viewer/framebuffer_file.h"
#include "tools/viewer/input_link.h"
#include "tools/viewer/key_map.h"

namespace {

volatile std::sig_atomic_t gScreenshotAsked = 0;
volatile std::sig_atomic_t gStop = 0;

void OnScreenshotSignal(int) {
  gScreenshotAsked = 1;
}
void OnStopSignal(int) {
  gStop = 1;
}

struct Options {
  std::string machine;
  std::string screenshot;
  int scale = 1;
};

bool ParseOptions(int argc, char **argv, Options *options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--scale" && i + 1 < argc)
      options->scale = std::atoi(argv[++i]);
    else if (arg == "--screenshot" && i + 1 < argc)
      options->screenshot = argv[++i];
    else if (!arg.empty() && arg[0] != '-' && options->machine.empty())
      options->machine = arg;
    else
      return false;
  }
  return !options->machine.empty() && options->scale >= 1 && options->scale <= 4;
}

// The panel's pointer as the viewer draws it over the picture: an arrow, or
// a box while the panel is busy.
void DrawPointer(Uint32 *pixels, int stride, int width, int height, int x, int y, bool busy) {
  auto plot = [&](int px, int py, Uint32 color) {
    if (px >= 0 && py >= 0 && px < width && py < height)
      pixels[py * stride + px] = color;
  };
  const Uint32 black = 0x000000, white = 0xFFFFFF;
  if (busy) {
    for (int dy = 0; dy < 12; ++dy)
      for (int dx = 0; dx < 10; ++dx)
        plot(x + dx, y + dy, (dx == 0 || dy == 0 || dx == 9 || dy == 11) ? black : white);
    return;
  }
  for (int dy = 0; dy < 12; ++dy)
    for (int dx = 0; dx <= dy && dx < 8; ++dx)
      plot(x + dx, y + dy, (dx == 0 || dx == dy || dy == 11) ? black : white);
}

bool SaveScreenshot(SDL_Renderer *renderer, const std::string &path) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0)
    return false;
  SDL_Surface *shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24);
  if (!shot)
    return false;
  bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_BGR24, shot->pixels,
                                 shot->pitch) == 0;
  // Written beside and renamed, so that a reader never sees half a file.
  std::string part = path + ".part";
  ok = ok && SDL_SaveBMP(shot, part.c_str()) == 0 && std::rename(part.c_str(), path.c_str()) == 0;
  SDL_FreeSurface(shot);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: viewer <machine description> [--scale N] [--screenshot FILE]\n");
    return 2;
  }
  if (!host::MachineLoad(options.machine)) {
    std::fprintf(stderr, "viewer: cannot read %s\n", options.machine.c_str());
    return 1;
  }
  std::string framebufferPath = host::Machine().Path("Display", "SharedFile");
  if (framebufferPath.empty()) {
    std::fprintf(stderr, "viewer: %s names no [Display] SharedFile\n", options.machine.c_str());
    return 1;
  }
  viewer::FramebufferFile framebuffer(framebufferPath);
  viewer::InputLink input(host::Machine().Path("Display", "InputSocket"));

  std::signal(SIGUSR1, OnScreenshotSignal);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "viewer: %s\n", SDL_GetError());
    return 1;
  }
  int width = 640, height = 480;
  SDL_Window *window =
      SDL_CreateWindow("Panel viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       width * options.scale, height * options.scale, 0);
  SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "viewer: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_Texture *texture = nullptr;
  std::uint32_t shownFrame = 0;
  std::int32_t shownX = -1, shownY = -1;
  bool shown = false, dirty = true;
  // The pointer position the panel was last told of, in panel pixels.
  int sentX = -1, sentY = -1;
  unsigned sentButtons = 0, buttons = 0;
  constexpr Uint32 kMouseReportMs = 10;
  Uint32 sentAt = 0;
  // A panel with a touch screen gets where the left button touches it.
  const bool touchPanel = !host::Machine().Value("Touch", "Model").empty();
  bool touching = false;

  while (!gStop) {
    SDL_Event event;
    while (SDL_WaitEventTimeout(&event, 15)) {
      if (event.type == SDL_QUIT)
        gStop = 1;
      else if (event.type == SDL_WINDOWEVENT)
        dirty = true;
      else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)) {
        const SDL_Keysym &key = event.key.keysym;
        viewer::PcKey pc = viewer::PcKeyOf(key.scancode, (key.mod & KMOD_NUM) != 0);
        if (!pc.scanCode)
          continue;
        host::gui::ViewerInputRecord r{};
        r.type = host::gui::kViewerKey;
        r.keyDown = event.type == SDL_KEYDOWN ? 1 : 0;
        r.virtualKey = pc.virtualKey;
        r.scanCode = pc.scanCode;
        r.character = key.sym > 0 && key.sym < 0x7F ? static_cast<std::uint16_t>(key.sym) : 0;
        r.controlState = viewer::ControlKeyState(key.mod, pc.extended);
        input.Send(r);
      } else if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN ||
                 event.type == SDL_MOUSEBUTTONUP) {
        if (!framebuffer.Header())
          continue;
        // From the event itself: by the time it is read the mouse may have
        // moved on or the button be up again.
        int mx, my;
        if (event.type == SDL_MOUSEMOTION) {
          mx = event.motion.x;
          my = event.motion.y;
        } else {
          mx = event.button.x;
          my = event.button.y;
          unsigned bit = event.button.button == SDL_BUTTON_LEFT     ? 1u
                         : event.button.button == SDL_BUTTON_RIGHT  ? 2u
                         : event.button.button == SDL_BUTTON_MIDDLE ? 4u
                                                                    : 0u;
          buttons = event.type == SDL_MOUSEBUTTONDOWN ? (buttons | bit) : (buttons & ~bit);
        }
        int x = mx / options.scale, y = my / options.scale;
        if (touchPanel) {
          const bool down = (buttons & 1) != 0;
          if (!down && !touching)
            continue; // hovering touches nothing
          host::gui::ViewerInputRecord r{};
          r.type = host::gui::kViewerTouch;
          r.dx = x;
          r.dy = y;
          r.buttons = down ? 1 : 0;
          if (input.Send(r))
            touching = down;
          continue;
        }
        if (sentX < 0 || !input.Connect()) {
          // Moves are relative: start from where the panel's pointer is.
          sentX = framebuffer.Header()->pointerX;
          sentY = framebuffer.Header()->pointerY;
        }
        if (x == sentX && y == sentY && buttons == sentButtons)
          continue;
        host::gui::ViewerInputRecord r{};
        r.type = host::gui::kViewerPointer;
        r.dx = x - sentX;
        r.dy = y - sentY;
        r.buttons = buttons;
        // A PS/2 mouse reports at most 100 times a second: a press and its
        // release sent back to back would give the panel's driver two
        // packets at once, and it drops the second.
        const Uint32 since = SDL_GetTicks() - sentAt;
        if (since < kMouseReportMs)
          SDL_Delay(kMouseReportMs - since);
        sentAt = SDL_GetTicks();
        if (input.Send(r)) {
          sentX = x;
          sentY = y;
          sentButtons = buttons;
        }
      }
    }
    if (!framebuffer.Refresh())
      continue;
    const host::gui::SharedFramebufferHeader *header = framebuffer.Header();
    if (static_cast<int>(header->width) != width || static_cast<int>(header->height) != height ||
        !texture) {
      width = static_cast<int>(header->width);
      height = static_cast<int>(header->height);
      SDL_SetWindowSize(window, width * options.scale, height * options.scale);
      if (texture)
        SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  width, height);
      dirty = true;
    }
    if (header->frame != shownFrame || header->pointerX != shownX || header->pointerY != shownY)
      dirty = true;
    if (dirty && texture) {
      shownFrame = header->frame;
      shownX = header->pointerX;
      shownY = header->pointerY;
      void *raw = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture, nullptr, &raw, &pitch) == 0) {
        const std::uint8_t *pixels = framebuffer.Pixels();
        for (int y = 0; y < height; ++y) {
          auto *row = reinterpret_cast<Uint32 *>(static_cast<std::uint8_t *>(raw) + y * pitch);
          for (int x = 0; x < width; ++x) {
            const std::uint8_t *rgb = header->palette[pixels[y * width + x]];
            row[x] = (Uint32{rgb[0]} << 16) | (Uint32{rgb[1]} << 8) | rgb[2];
          }
        }
        if (header->pointerShown)
          DrawPointer(static_cast<Uint32 *>(raw), pitch / 4, width, height, header->pointerX,
                      header->pointerY, header->pointerType != 0);
        SDL_UnlockTexture(texture);
      }
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      dirty = false;
      if (!shown) {
        std::printf("viewer: showing\n");
        std::fflush(stdout);
        shown = true;
      }
    }
    if (gScreenshotAsked && shown && !options.screenshot.empty()) {
      gScreenshotAsked = 0;
      // Read back what was presented: draw it once more and read before the
      // next present.
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      if (SaveScreenshot(renderer, options.screenshot))
        std::printf("viewer: screenshot %s\n", options.screenshot.c_str());
      else
        std::fprintf(stderr, "viewer: screenshot failed: %s\n", SDL_GetError());
      SDL_RenderPresent(renderer);
      std::fflush(stdout);
    }
  }
  if (texture)
    SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
