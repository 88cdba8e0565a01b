/*
 * Sets one key in an INI file by reading all its lines, changing them in memory and replacing the
 * file as a whole. The new text goes to a temporary file that is renamed over the old one, so a
 * failure before the rename leaves the old content in place. One lock spans the whole sequence, so
 * two writers in this process cannot lose each other's keys.
 */
#include "setup/launcher/ini_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/kernel/dos_crt.h"
#include "host/kernel/dos_path.h"

namespace {

std::mutex &WriterLock() {
  static std::mutex lock;
  return lock;
}

setup::detail::ReplaceFileFunction gReplace = nullptr;

int Replace(const char *from, const char *to) {
  return gReplace ? gReplace(from, to) : std::rename(from, to);
}

// A line that belongs to key: the key itself, then '='.
bool BelongsToKey(const std::string &line, const std::string &key) {
  // For the key "IP", the line "IP=1" matches, but "IPAddress=1" and "ip=1" do not. The size test
  // keeps the index of the '=' in range.
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
         line[key.size()] == '=';
}

// The file's lines with the key set; the rules of the classic profile writer.
std::vector<std::string> WithKey(std::vector<std::string> lines, const std::string &sectionLine,
                                 const std::string &keyLine, const std::string &key) {
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != sectionLine)
    ++i;
  if (i == lines.size()) {
    lines.push_back("");
    lines.push_back(sectionLine);
    lines.push_back(keyLine);
    return lines;
  }
  for (++i; i < lines.size(); ++i) {
    if (BelongsToKey(lines[i], key)) {
      lines[i] = keyLine;
      return lines;
    }
    // The search ends at a blank line or the next header, and a new key goes in front of it: with
    // "[A]", "x=1", "", "[B]", the key y lands right after "x=1".
    if (lines[i].empty() || lines[i][0] == '[')
      break;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), keyLine);
  return lines;
}

bool WriteAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // One call may take only part of the text, so the loop resumes after the bytes already
    // written.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes text to a new file beside target and renames it over target.
bool ReplaceContent(const std::string &target, const std::string &text) {
  std::string folder = target.substr(0, target.find_last_of('/') + 1);
  std::string temporary = folder + "~INIXXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0)
    return false;
  // mkstemp gives access to the owner alone, so the mode is widened. The data is synced before the
  // rename puts it under the target's name.
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  // close stands first in the test so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (ok && Replace(temporary.c_str(), target.c_str()) == 0)
    return true;
  unlink(temporary.c_str());
  return false;
}

} // namespace

int read_line(FILE *f, std::string &line) {
  line.clear();
  if (!f)
    return 0;
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  // A blank line gives 1 with empty text, which tells it from the end of the file; a last line
  // without "\n" counts too.
  return any ? 1 : 0;
}

int write_private_profile_string(const char *section, const char *key, const char *value,
                                 const char *file) {
  if (!section || !key || !value || !file)
    return 0;
  std::lock_guard<std::mutex> hold(WriterLock());

  host::dos::HostPath path;
  if (host::dos::Resolve(file, path) != ERROR_SUCCESS || path.IsFolder() || path.IsRoot())
    return 0;
  // A read-only file stays as it is, as the file layer would keep it.
  if (path.exists && (path.status.st_mode & S_IWUSR) == 0)
    return 0;

  std::vector<std::string> lines;
  if (path.exists) {
    FILE *in = dos_fopen(file, "r");
    if (!in)
      return 0;
    for (std::string line; read_line(in, line);)
      lines.push_back(line);
    bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    // Going on after a read error would replace the file with only the lines read so far.
    if (readFailed)
      return 0;
  }

  const std::string sectionLine = std::string("[") + section + "]";
  const std::string keyLine = std::string(key) + "=" + value;
  if (path.exists)
    lines = WithKey(std::move(lines), sectionLine, keyLine, key);
  else
    lines = {sectionLine, keyLine};

  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  return ReplaceContent(path.host, text) ? 1 : 0;
}

namespace setup::detail {
// Passing null brings back std::rename.
void SetIniReplaceFunction(ReplaceFileFunction replace) {
  gReplace = replace;
}
} // namespace setup::detail
