#pragma once
// The information the programming system stores with a boot project: a date
// and five texts (name, title, version, author, description).

#include <cstddef>
#include <cstdint>

constexpr std::size_t kProgramInfoTextSize = 80; // 79 characters and the NUL
constexpr int kProgramInfoTexts = 5;

struct __attribute__((packed)) ProgramInfo {
  std::uint32_t date;
  char name[kProgramInfoTextSize];
  char title[kProgramInfoTextSize];
  char version[kProgramInfoTextSize];
  char author[kProgramInfoTextSize];
  char description[kProgramInfoTextSize];
};
static_assert(sizeof(ProgramInfo) == 4 + kProgramInfoTexts * kProgramInfoTextSize);
static_assert(offsetof(ProgramInfo, name) == 4);
static_assert(offsetof(ProgramInfo, description) == 4 + 4 * kProgramInfoTextSize);

// The five NUL-terminated texts packed one after the other in `length`
// bytes, each cut to 79 characters. A text the bytes end inside is kept as
// far as it goes; texts past the end are empty. Returns an online status
// (always 0).
std::uint16_t ProgramInfoSet(std::uint32_t date, const char *texts, std::uint32_t length);
const ProgramInfo &ProgramInfoGet();
void ProgramInfoClear();

// A program-info section as the boot project holds it (u32 date, then the
// texts) into `out`; false when the section is too short for its date.
bool ProgramInfoParse(const std::uint8_t *section, std::uint32_t length, ProgramInfo *out);

// Reads only the program-info section of the boot project into `out`;
// prints an error line and answers false when there is none to read.
bool ProgramInfoLoad(ProgramInfo *out);
