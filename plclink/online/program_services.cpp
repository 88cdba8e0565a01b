// The services of the loaded program's description: project id and program
// information, the boot project's program information, the task
// configuration and the I/O description.
#include <cstring>
#include <initializer_list>

#include "plclink/kernel/plc_program.h"
#include "plclink/kernel/task_slots.h"
#include "plclink/online/link_kernel.h"
#include "plclink/online/links/online_buffers.h"
#include "plclink/online/online_services.h"
#include "plclink/online/wire_bytes.h"

namespace {

constexpr std::uint32_t kProgramInfoHead = 6; // code, a byte, u32 date

// The date and the five texts, only when the date is set; bytes written.
std::uint32_t PutProgramInfo(std::uint8_t *to, const ProgramInfo &info) {
  if (info.date == 0)
    return 0;
  WirePut32(to, info.date);
  std::uint32_t at = 4;
  for (const auto *text : {&info.name, &info.title, &info.version, &info.author, &info.description})
    at += AnswerText(to + at, *text);
  return at;
}

// Whether the five texts of a request end inside it.
bool TextsComplete(const std::uint8_t *texts, std::uint32_t length) {
  int ends = 0;
  for (std::uint32_t i = 0; i < length && ends < kProgramInfoTexts; ++i)
    ends += texts[i] == 0;
  return ends == kProgramInfoTexts;
}

} // namespace

std::uint32_t SvcProjectInfo(std::uint32_t) {
  AnswerStatus(kStatusOk);
  std::uint32_t project = 0;
  if (CodeStateGet() != kCodeNoProgram) {
    PlcRefreshEntries();
    project = PlcGetProjectId();
  }
  WirePut32(AnswerBuffer + 2, project);
  return 6 + PutProgramInfo(AnswerBuffer + 6, ProgramInfoGet());
}

std::uint32_t SvcTaskConfig(std::uint32_t length) {
  return AnswerStatus(TaskConfigLoad(RequestBuffer, length) ? kStatusOk : kStatusRefused);
}

std::uint32_t SvcIoDescription(std::uint32_t) {
  AnswerStatus(kStatusOk);
  IoDescriptionHook(RequestBuffer);
  return 2;
}

std::uint32_t SvcProgramInfoSet(std::uint32_t length) {
  if (length < kProgramInfoHead ||
      !TextsComplete(RequestBuffer + kProgramInfoHead, length - kProgramInfoHead))
    return AnswerStatus(kStatusRefused);
  return AnswerStatus(ProgramInfoSet(
      WireGet32(RequestBuffer + 2),
      reinterpret_cast<const char *>(RequestBuffer + kProgramInfoHead), length - kProgramInfoHead));
}

std::uint32_t SvcProgramInfoRead(std::uint32_t) {
  ProgramInfo info{};
  if (!ProgramInfoLoad(&info))
    return AnswerStatus(kStatusFileError);
  AnswerStatus(kStatusOk);
  return 2 + PutProgramInfo(AnswerBuffer + 2, info);
}
