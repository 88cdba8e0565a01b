/*
 * Starts a program as a child process in a given folder, waits for it to end and returns its exit
 * code and output. The output goes through two temporary files in that folder, so a child that
 * prints a lot cannot block on a full pipe while the parent waits. Two runs in one folder at the
 * same time would share these files.
 */
#include "hmi_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host/kernel/emulator.h"

extern char **environ;

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

ProcessResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd) {
  std::vector<std::string> words = host::EmulatorPrefix();
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers lead into the strings of words, which must not change until the spawn is done.
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string out = cwd + "/.hmi.out", err = cwd + "/.hmi.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProcessResult result;
  pid_t pid;
  // The emulator is a host program found on the PATH when not given with
  // a full path.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus its number, so signal 11 gives 139. If the spawn
    // fails, exitCode stays -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return result;
}
