/*
 * Walks an FTP path argument part by part from the session's folder to a list of names, and
 * renders such lists as DOS text for the file layer or as FTP text for replies.
 */
#include "host/net/ftp_paths.h"

#include "host/kernel/dos_path.h"

namespace host::net::ftp {

// On false, out may hold a half-applied path, so use it only after true. From {"a", "b"}, "../c"
// pops b and pushes c, which gives {"a", "c"}.
bool ApplyPath(const FtpNames &folder, const std::string &argument, FtpNames &out) {
  if (argument.find(':') != std::string::npos)
    return false;
  const bool absolute = !argument.empty() && (argument[0] == '/' || argument[0] == '\\');
  out = absolute ? FtpNames{} : folder;
  std::string name;
  auto take = [&out](const std::string &part) {
    if (part.empty() || part == ".")
      return true;
    if (part == "..") {
      if (out.empty())
        return false;
      out.pop_back();
      return true;
    }
    out.push_back(part);
    return true;
  };
  for (char c : argument) {
    if (c == '/' || c == '\\') {
      if (!take(name))
        return false;
      name.clear();
    } else {
      name += c;
    }
  }
  // The last part has no separator after it.
  if (!take(name))
    return false;
  return DosPath(out).size() < host::dos::kMaxPath;
}

std::string DosPath(const FtpNames &names) {
  std::string text = "C:\\";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i ? "\\" : "") + names[i];
  return text;
}

std::string FtpPath(const FtpNames &names, bool quoted) {
  std::string text;
  for (const std::string &name : names)
    text += "/" + name;
  if (text.empty())
    text = "/";
  if (!quoted)
    return text;
  std::string doubled;
  for (char c : text)
    doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
  return doubled;
}

} // namespace host::net::ftp
