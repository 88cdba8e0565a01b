/*
 * Unpacks a date and five packed texts into fixed fields. ProgramInfoSet writes them to the one
 * record kept here, which ProgramInfoGet hands out by reference; ProgramInfoParse and
 * ProgramInfoLoad fill only the caller's record. Both ways end in FillTexts, which bounds each
 * text.
 */
#include "plclink/kernel/program_info.h"

#include <cstring>

#include "plclink/kernel/boot_project_file.h"
#include "plclink/kernel/plc_services.h"
#include "plclink/libs/file_layer.h"
#include "plclink/online/wire_bytes.h"

namespace {

ProgramInfo info;

void FillTexts(ProgramInfo *out, const char *texts, std::uint32_t length) {
  char *fields[kProgramInfoTexts] = {out->name, out->title, out->version, out->author,
                                     out->description};
  const char *end = texts + length;
  for (char *field : fields) {
    std::memset(field, 0, kProgramInfoTextSize);
    // A text without its NUL ends where the section ends, never beyond.
    const std::size_t available = std::size_t(end - texts);
    const std::size_t textLength = strnlen(texts, available);
    // The field is zeroed and gets at most 79 bytes, so a NUL always follows; the step below still
    // skips all of a longer text.
    std::memcpy(field, texts,
                textLength < kProgramInfoTextSize ? textLength : kProgramInfoTextSize - 1);
    texts += textLength < available ? textLength + 1 : available;
  }
}

} // namespace

std::uint16_t ProgramInfoSet(std::uint32_t date, const char *texts, std::uint32_t length) {
  info.date = date;
  FillTexts(&info, texts, length);
  return 0;
}

const ProgramInfo &ProgramInfoGet() {
  return info;
}

void ProgramInfoClear() {
  info = ProgramInfo{};
}

bool ProgramInfoParse(const std::uint8_t *section, std::uint32_t length, ProgramInfo *out) {
  // Checked before length - 4, which would wrap below 4; exactly 4 bytes give a date and five
  // empty texts.
  if (length < 4)
    return false;
  out->date = WireGet32(section);
  FillTexts(out, reinterpret_cast<const char *>(section + 4), length - 4);
  return true;
}

bool ProgramInfoLoad(ProgramInfo *out) {
  bool loaded = false;
  FileHolder file(FileOpen(kBootProgramFile, "rb"));
  BootProjectHeader header;
  // Sizes 1 to 3 get past this test and fail in ProgramInfoParse.
  if (file.get() && BootHeaderRead(file.get(), &header) && header.version >= 2 &&
      header.size[kSectionProgramInfo] > 0) {
    auto section = BootSectionReadSmall(file.get(), header, kSectionProgramInfo);
    loaded = section && ProgramInfoParse(section.get(), header.size[kSectionProgramInfo], out);
  }
  if (!loaded)
    ConsolePrint("**** ERROR: Loading boot program info ****\n");
  return loaded;
}
