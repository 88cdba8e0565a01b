// The framebuffer, the screen lock, invalidation and the pointer.

#include "host/gui/peg_screen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "host/gui/png_writer.h"
#include "host/gui/screen_state.h"
#include "host/gui/shared_framebuffer.h"
#include "host/gui/viewer_input.h"
#include "host/kernel/machine.h"

namespace host::gui {

namespace {

// Each thread collects its own invalid area, so one thread's EndDraw cannot clear what another has
// invalidated. It starts empty because a default PegRect has right and bottom at -1.
thread_local PegRect tInvalid;
// Open BeginDraw calls of this thread, in step with how often it holds the recursive screen lock
// through them.
thread_local int tDrawNesting = 0;

} // namespace

PegRect ThreadInvalidArea() {
  return tInvalid;
}

void ScreenSizeFromMachine(int *width, int *height) {
  long w = host::Machine().Number("Display", "Width", 640);
  long h = host::Machine().Number("Display", "Height", 480);
  // Anything a panel display cannot be falls back to the standard size.
  if (w < 320 || w > 1600 || h < 200 || h > 1200) {
    // Both sizes are replaced even when just one is out of range: 1920 by 480 becomes 640 by 480.
    w = 640;
    h = 480;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
}

} // namespace host::gui

using host::gui::SharedFramebufferHeader;

PegScreen::PegScreen(int width, int height) : width_(width), height_(height) {
  // Set before OpenSharedFile, which publishes the pointer position into the shared header.
  pointer_ = PegPoint(width / 2, height / 2);
  OpenSharedFile();
  // OpenSharedFile leaves pixels_ null whenever it gives up, and the screen then draws into
  // private memory.
  if (!pixels_) {
    memory_.assign(static_cast<std::size_t>(width) * height, BLACK);
    // pixels_ points into the vector's storage, so memory_ must not be resized from here on.
    pixels_ = memory_.data();
  }
}

PegScreen::~PegScreen() {
  if (shared_)
    munmap(shared_, sharedSize_);
  // Fonts still listed here die with the screen, both the glyph data and the record, so nothing
  // may use them afterwards.
  for (PegFont *font : madeFonts_) {
    delete[] font->data;
    delete font;
  }
}

// Interactive runs show the framebuffer in the viewer through a shared file
// named by the machine description's [Display] SharedFile.
void PegScreen::OpenSharedFile() {
  std::string path = host::Machine().Path("Display", "SharedFile");
  if (path.empty())
    return;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  // One byte per pixel follows the header: 640 by 480 needs 307200 bytes besides it.
  std::size_t size = sizeof(SharedFramebufferHeader) + static_cast<std::size_t>(width_) * height_;
  void *map = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after the descriptor is closed, so it is closed at once on success and
  // failure alike.
  close(fd);
  if (map == MAP_FAILED)
    return;
  shared_ = map;
  sharedSize_ = size;
  auto *header = static_cast<SharedFramebufferHeader *>(map);
  // Also wipes the magic an earlier run may have left in the file, so the old header stops
  // counting as valid before the fields are rewritten.
  std::memset(map, 0, size);
  header->width = static_cast<std::uint32_t>(width_);
  header->height = static_cast<std::uint32_t>(height_);
  for (int i = 0; i < 256; ++i) {
    host::gui::Rgb c = host::gui::PaletteEntry(static_cast<COLORVAL>(i));
    header->palette[i][0] = c.r;
    header->palette[i][1] = c.g;
    header->palette[i][2] = c.b;
  }
  // The pixels start right behind the header, and drawing goes straight into the mapping with no
  // copy step.
  pixels_ = static_cast<UCHAR *>(map) + sizeof(SharedFramebufferHeader);
  PublishPointer();
  // The magic goes in last: a viewer never sees a half-made header.
  std::memcpy(header->magic, host::gui::kSharedFramebufferMagic, sizeof header->magic);
  // A viewer showing the screen sends its input here.
  host::gui::ViewerInputStart();
}

// Copies the pointer fields to the shared header, if there is one. The setters call it with the
// screen lock held, after changing a field.
void PegScreen::PublishPointer() {
  if (!shared_)
    return;
  auto *header = static_cast<SharedFramebufferHeader *>(shared_);
  header->pointerX = pointer_.x;
  header->pointerY = pointer_.y;
  header->pointerShown = pointerShown_ ? 1 : 0;
  header->pointerType = static_cast<std::uint32_t>(pointerType_);
}

void PegScreen::Invalidate(const PegRect &rect) {
  // The area is one bounding rectangle, not a list: adding (20,20,29,29) to (0,0,9,9) gives
  // (0,0,29,29), gap included. A rectangle wholly off the screen comes out empty and adds nothing.
  host::gui::tInvalid |= rect & Rect();
}

PegRect PegScreen::InvalidArea() const {
  return host::gui::tInvalid;
}

void PegScreen::BeginDraw(PegThing *) {
  // The lock is recursive, so an object may draw its children inside its own BeginDraw. Every call
  // needs its EndDraw on the same thread, or other threads stay locked out.
  lock_.lock();
  ++host::gui::tDrawNesting;
}

void PegScreen::EndDraw(PegThing *) {
  // With no BeginDraw open on this thread there is no lock to give back, and unlocking a mutex the
  // thread does not own is undefined.
  if (host::gui::tDrawNesting == 0)
    return;
  // Inner calls only give back their lock level. The outermost one clears the invalid area and
  // counts a frame, so nested drawing shares one area and makes one frame.
  if (--host::gui::tDrawNesting == 0) {
    host::gui::tInvalid = PegRect();
    // Counted and published while the lock is still held, after the pixels of this drawing are in
    // place.
    ++frames_;
    if (shared_)
      static_cast<SharedFramebufferHeader *>(shared_)->frame = frames_;
  }
  lock_.unlock();
}

unsigned PegScreen::FrameCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return frames_;
}

COLORVAL PegScreen::GetPixel(int x, int y) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Points off the screen read as BLACK instead of reaching outside the buffer.
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return BLACK;
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

// Pointer images: 'X' outline, 'o' fill, anything else transparent; the hot
// spot is the top left pixel of the arrow and the centre of the hourglass.
struct PegScreen::PointerImage {
  // height must match the number of strings in rows, since Snapshot indexes rows by it; width may
  // not exceed what the strings hold to be drawn in full.
  int width, height, hotX, hotY;
  const char *const *rows;
};

namespace {

const char *const kArrowRows[] = {
    "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......",
    "XooooX......", "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..",
    "XoooooooooX.", "XooooooXXXXX", "XoooXooX....", "XooX.XooX...", "XoX..XooX...",
    "XX....XooX..", "X.....XooX..", ".......XooX.", ".......XXX..",
};
const char *const kBusyRows[] = {
    "XXXXXXXXXXXXXXX", ".XoooooooooooX.", ".XoooooooooooX.", "..XoooooooooX..", "...XoooooooX...",
    "....XoooooX....", ".....XoooX.....", "......XoX......", ".....XoooX.....", "....XoooooX....",
    "...XoooooooX...", "..XoooooooooX..", ".XoooooooooooX.", ".XoooooooooooX.", "XXXXXXXXXXXXXXX",
};

} // namespace

const PegScreen::PointerImage &PegScreen::CurrentPointerImage() const {
  static const PointerImage arrow{12, 19, 0, 0, kArrowRows};
  static const PointerImage busy{15, 15, 7, 7, kBusyRows};
  // Types other than PPT_BUSY all show the arrow.
  return pointerType_ == PPT_BUSY ? busy : arrow;
}

void PegScreen::ShowPointer(bool show) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pointerShown_ = show;
  PublishPointer();
}

bool PegScreen::PointerVisible() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return pointerShown_;
}

void PegScreen::SetPointerType(int type) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  pointerType_ = type;
  PublishPointer();
}

int PegScreen::GetPointerType() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return pointerType_;
}

void PegScreen::SetPointer(PegPoint where) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The position is clamped to the screen: x 700 on a 640-pixel screen becomes 639, and negative
  // values become 0.
  int x = where.x < 0 ? 0 : (where.x >= width_ ? width_ - 1 : where.x);
  int y = where.y < 0 ? 0 : (where.y >= height_ ? height_ - 1 : where.y);
  pointer_ = PegPoint(x, y);
  PublishPointer();
}

PegPoint PegScreen::GetPointer() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return pointer_;
}

int PegScreen::PointerWidth() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return CurrentPointerImage().width;
}

int PegScreen::PointerHeight() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return CurrentPointerImage().height;
}

std::vector<UCHAR> PegScreen::Snapshot(bool withPointer) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The pointer is painted into this copy only, so the framebuffer itself never has to be restored
  // beneath it.
  std::vector<UCHAR> copy(pixels_, pixels_ + static_cast<std::size_t>(width_) * height_);
  if (withPointer && pointerShown_) {
    const PointerImage &image = CurrentPointerImage();
    for (int row = 0; row < image.height; ++row) {
      // The hot spot, not the corner, lies on the pointer position: with the hourglass at
      // (100,100), its image starts at (93,93).
      int y = pointer_.y - image.hotY + row;
      const char *line = image.rows[row];
      for (int col = 0; col < image.width && line[col]; ++col) {
        int x = pointer_.x - image.hotX + col;
        // Checked pixel by pixel, so a pointer at the screen's edge is cut off there and does not
        // wrap into the next row.
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || (line[col] != 'X' && line[col] != 'o'))
          continue;
        copy[static_cast<std::size_t>(y) * width_ + x] = line[col] == 'X' ? BLACK : WHITE;
      }
    }
  }
  return copy;
}

bool PegScreen::DumpPng(const char *path, bool withPointer) const {
  // Snapshot gives the lock back on return, so writing the file does not hold up drawing unless
  // the caller itself has the lock.
  std::vector<UCHAR> pixels = Snapshot(withPointer);
  std::uint8_t palette[256][3];
  for (int i = 0; i < 256; ++i) {
    host::gui::Rgb c = host::gui::PaletteEntry(static_cast<COLORVAL>(i));
    palette[i][0] = c.r;
    palette[i][1] = c.g;
    palette[i][2] = c.b;
  }
  return host::gui::WritePalettePng(path, width_, height_, pixels.data(), palette);
}
