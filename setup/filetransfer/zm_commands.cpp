// The remote commands.
#include "setup/filetransfer/zm_commands.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/kernel/dos_crt.h"
#include "host/kernel/dos_path.h"
#include "host/kernel/win32_files.h"
#include "setup/filetransfer/zm_crc.h"
#include "setup/filetransfer/zm_protocol.h"
#include "setup/filetransfer/zm_transfer.h"

namespace {

constexpr int kHeaderMs = 4000;
constexpr int kHandshakeMs = 7000;
// The hunt for each answer ends after 7 s, so a silent peer gets three ZRQINIT headers and GetFile
// gives up after about 21 s.
constexpr int kHandshakeAttempts = 3;

void Reply(std::uint32_t code) {
  CommTxPosHeader(ZCOMPL, code);
}

// The whole answer goes out as one ZCRCW subpacket; an acknowledgement from the peer is not read
// here.
void ReplyData(const void *data, std::size_t len) {
  CommTxPosHeader(ZREPLY, 0);
  CommTxData(ZCRCW, static_cast<const std::uint8_t *>(data), len);
}

std::vector<std::string> Tokens(const char *line) {
  std::vector<std::string> tokens;
  std::string token;
  for (const char *p = line;; ++p) {
    // The closing NUL counts as a separator too, so the last token is stored before the return.
    if (*p == 0 || *p == ' ' || *p == '@') {
      if (!token.empty())
        tokens.push_back(token);
      token.clear();
      if (*p == 0)
        return tokens;
    } else {
      token += *p;
    }
  }
}

// Keeps the trailing separator so that a bare name can be appended: "A\B.TXT" gives "A\", while
// "B.TXT" gives an empty string.
std::string DirectoryPart(const std::string &path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// True for a symbolic link: the file layer follows links that stay on the
// drive, and a deletion must touch neither the link's target nor the link.
bool IsLink(const std::string &dosPath) {
  host::dos::HostPath folder;
  std::string dir = DirectoryPart(dosPath);
  if (dir.empty())
    dir = ".";
  if (host::dos::Resolve(dir.c_str(), folder) != ERROR_SUCCESS || !folder.IsFolder())
    return true; // cannot tell: leave it
  const std::size_t slash = dosPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? dosPath : dosPath.substr(slash + 1);
  host::dos::HostPath entry;
  if (host::dos::Resolve(dosPath.c_str(), entry) != ERROR_SUCCESS || !entry.exists)
    return true;
  // The entry as it stands in the folder, before any link is followed.
  const std::string onDisk = entry.names.empty() ? name : entry.names.back();
  // lstat64 examines the entry itself; stat would follow the link and S_ISLNK could never be true.
  struct stat64 status;
  if (lstat64((folder.host + "/" + onDisk).c_str(), &status) != 0)
    return true;
  return S_ISLNK(status.st_mode);
}

bool IsDots(const char *name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Folder entries matching pattern: names and whether each is a folder.
template <class Visit> void ForEachEntry(const char *pattern, Visit visit) {
  _finddata_t data;
  const intptr_t search = _findfirst(pattern, &data);
  if (search == -1)
    return;
  // _findfirst has already filled data with the first match, so it is visited before _findnext
  // overwrites it.
  do {
    if (!IsDots(data.name))
      visit(data);
  } while (_findnext(search, &data) == 0);
  _findclose(search);
}

void GetList(const char *pattern, bool folders) {
  std::string list;
  ForEachEntry(pattern, [&](const _finddata_t &data) {
    if (((data.attrib & _A_SUBDIR) != 0) != folders)
      return;
    if (!list.empty())
      list += '\n';
    list += data.name;
  });
  // The length includes the NUL, so an empty list still sends one byte.
  ReplyData(list.c_str(), list.size() + 1);
}

void GetFileInfo(const char *name) {
  FILE *file = dos_fopen(name, "rb");
  struct _stat status;
  if (!file) {
    Reply(1);
    return;
  }
  const bool ok = _stat(name, &status) == 0;
  std::fclose(file);
  if (!ok) {
    Reply(1);
    return;
  }
  // Three 32-bit values, each sent low byte first: a size of 0x1234 goes out as 34 12 00 00.
  // crc32file gives 0 when reading fails, and the record is still sent.
  const std::uint32_t values[3] = {static_cast<std::uint32_t>(status.st_size),
                                   static_cast<std::uint32_t>(status.st_mtime), crc32file(name)};
  std::uint8_t record[12];
  for (int v = 0; v < 3; ++v)
    for (int i = 0; i < 4; ++i)
      record[4 * v + i] = static_cast<std::uint8_t>(values[v] >> (8 * i));
  ReplyData(record, sizeof record);
}

void GetFile(const char *local, const char *remote) {
  int answer = ZM_TIMEOUT;
  for (int attempt = 0; attempt < kHandshakeAttempts && answer != ZRINIT; ++attempt) {
    CommTxPosHeader(ZRQINIT, 0);
    answer = CommRxHeader(kHandshakeMs);
  }
  if (answer != ZRINIT)
    return;
  // rxd_header still holds the ZRINIT that ended the loop; its flags must be taken before another
  // received header overwrites it.
  zm_take_capabilities(rxd_header);
  ZSendFile(local, remote, false);
  zm_clear_capabilities();
}

} // namespace

void clear_files_except(const std::vector<std::string> &keep, const char *pattern) {
  ForEachEntry(pattern, [&](const _finddata_t &data) {
    if (data.attrib & _A_SUBDIR)
      return;
    // One match in keep spares the file; an empty keep spares none by name.
    for (const std::string &name : keep)
      if (strcasecmp(name.c_str(), data.name) == 0)
        return;
    if (!IsLink(data.name))
      dos_remove(data.name);
  });
}

bool delete_files(const char *pattern, bool recurse) {
  std::string text = pattern;
  if (text.size() >= 2 && text[1] == ':') {
    // Drives are numbered as _getdrive does, with A as 1, so "c:" gives 3.
    const int drive = std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1;
    if (drive != _getdrive())
      return false;
    text.erase(0, 2);
  }
  // The search returns bare names, so the pattern's folder part is put back in front of each one.
  const std::string folder = DirectoryPart(text);
  ForEachEntry(text.c_str(), [&](const _finddata_t &data) {
    const std::string path = folder + data.name;
    if (IsLink(path))
      return;
    if (data.attrib & _A_SUBDIR) {
      if (!recurse)
        return;
      // The contents go first because _rmdir removes only an empty folder; one that still holds a
      // link stays. The path has already lost its drive letter, so the nested call searches the
      // same current drive.
      delete_files((path + "\\*.*").c_str(), true);
      _rmdir(path.c_str());
    } else {
      dos_remove(path.c_str());
    }
  });
  // The result reports only the drive check: it is also true when nothing matched or a deletion
  // failed.
  return true;
}

void execute_command(char *line) {
  std::printf("CmdLine:%s\n", line);
  const std::vector<std::string> tokens = Tokens(line);
  if (tokens.empty()) {
    Reply(0);
    return;
  }
  const char *command = tokens[0].c_str();
  const std::size_t args = tokens.size() - 1;
  auto is = [&](const char *name) { return strcasecmp(command, name) == 0; };
  if (is("CLRDRV") || is("CLREXTRTN")) {
    clear_files_except(std::vector<std::string>(tokens.begin() + 1, tokens.end()),
                       is("CLRDRV") ? "pr*.DLL" : "ext*.DLL");
    Reply(0);
  } else if (is("DELFILES")) {
    // A second argument that atoi reads as nonzero turns recursion on; a missing or non-numeric
    // one counts as 0.
    if (args < 1)
      Reply(1);
    else
      Reply(delete_files(tokens[1].c_str(), args >= 2 && std::atoi(tokens[2].c_str()) != 0) ? 0
                                                                                            : 2);
  } else if (is("GETFILE")) {
    if (args < 2)
      Reply(2);
    else
      GetFile(tokens[1].c_str(), tokens[2].c_str());
  } else if (is("RENAME")) {
    if (args < 2)
      Reply(1);
    else
      Reply(MoveFileEx(tokens[1].c_str(), tokens[2].c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 2);
  } else if (is("GETFILEINFO")) {
    if (args < 1)
      Reply(2);
    else
      GetFileInfo(tokens[1].c_str());
  } else if (is("GETFILELIST") || is("GETDIRLIST")) {
    if (args < 1)
      Reply(2);
    else
      GetList(tokens[1].c_str(), is("GETDIRLIST"));
  } else {
    // An unknown command gets the same 0 as a successful one.
    Reply(0);
  }
}

int receive_command() {
  int type;
  // Valid headers of other types are passed over, and each starts a new 4 s wait; a time-out or an
  // abort ends the loop.
  do {
    type = CommRxHeader(kHeaderMs);
    if (type < 0) {
      CommTxZNak();
      return type;
    }
  } while (type != ZDATA);
  std::size_t len = 0;
  int end = 0;
  // One byte kept free: a line without NUL ends at its received length.
  const int result = CommRxData(zm_rx_buffer, kRxBufferSize - 1, len, end);
  if (result == ZM_ABORT)
    return ZM_ABORT;
  // Covers a time-out, a bad CRC, an overlong line and a hex header that began inside the
  // subpacket; an abort has already returned without a ZNAK.
  if (result < 0) {
    CommTxZNak();
    return result;
  }
  // len is at most 8191, the last index of the 8192-byte buffer.
  zm_rx_buffer[len] = 0;
  execute_command(reinterpret_cast<char *>(zm_rx_buffer));
  return ZCOMPL;
}
