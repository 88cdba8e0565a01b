// The operating-system texts of the login answer and the PLC browser's
// target commands.
#include <cstdio>
#include <cstring>

#include "host/kernel/version.h"
#include "plclink/kernel/target_settings.h"

namespace {

// The command texts have nine characters each, so a word cut at the 20-character limit matches
// none of them.
constexpr const char *kUserCommands[] = {"UserTest1", "UserTest2", "UserTest3"};
constexpr const char *kUserHelp[] = {
    "UserTest1\t- Test of user command 1",
    "UserTest2\t- Test of user command 2",
    "UserTest3\t- Test of user command 3",
};
constexpr std::uint16_t kUserHelpLines = sizeof kUserHelp / sizeof kUserHelp[0];
constexpr std::size_t kCommandWordMax = 20;

} // namespace

const char *TargetOsName() {
  return "Win";
}

const char *TargetOsVersion() {
  // The static buffer outlives the call, but the next call overwrites it.
  static char text[200];
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // A build number of 2600 prints as 26.000000 after the service-pack text and a space.
  if (GetVersionExA(&info))
    std::snprintf(text, sizeof text, "%s %f", info.szCSDVersion, info.dwBuildNumber / 100.0);
  else
    std::snprintf(text, sizeof text, "X86");
  return text;
}

std::uint32_t BrowserUserCommand(const char *commandLine, char *answer, std::uint32_t,
                                 std::uint32_t callNumber, std::uint8_t *handled) {
  while (*commandLine == ' ' || *commandLine == '\t')
    ++commandLine;
  char word[kCommandWordMax + 1] = {};
  for (std::size_t i = 0;
       i < kCommandWordMax && commandLine[i] && commandLine[i] != ' ' && commandLine[i] != '\t';
       ++i)
    word[i] = commandLine[i];
  bool known = false;
  for (const char *command : kUserCommands)
    known = known || std::strcmp(word, command) == 0;
  // An unknown word returns 0 before answer or handled is touched.
  if (!known)
    return 0;
  *handled = 'Q';
  // Calls 0 to 9 put 3 in the first byte and leave handled at 'Q'; from 10 on the byte is 4 and
  // handled becomes 0.
  answer[0] = callNumber < 10 ? 3 : 4;
  if (callNumber >= 10)
    *handled = 0;
  answer[1] = 0;
  const std::uint16_t next = std::uint16_t(callNumber + 1);
  answer[2] = char(next & 0xFF);
  answer[3] = char(next >> 8);
  // The returned length starts at this letter, after the four header bytes: call 2 gives 'C' plus
  // 30 characters, so 31.
  answer[4] = char('A' + callNumber);
  std::strcpy(answer + 5, "  Testanswer for user commands");
  return std::uint32_t(std::strlen(answer + 4));
}

// The result tells whether another line follows: index 2 copies the last line and returns false.
bool BrowserUserHelp(char *out, std::uint16_t index) {
  if (index >= kUserHelpLines)
    return false;
  std::strcpy(out, kUserHelp[index]);
  return index + 1 < kUserHelpLines;
}
