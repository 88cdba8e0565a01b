#pragma once
// How an FTP session names files: "/" is C:\, a session's folder is a list of
// names below it, and every argument becomes an absolute DOS path on C: that
// the DOS file layer resolves and confines. Nothing here reads or changes
// the process's current folder.

#include <string>
#include <vector>

namespace host::net::ftp {

using FtpNames = std::vector<std::string>;

// Applies an argument ("/a/b", "b", "../c", "\a\b") to the session's folder.
// False for what must not leave the tree or name another drive: ".." above
// "/", a drive or device prefix (any ':'), and a result longer than a DOS
// path can be.
bool ApplyPath(const FtpNames &folder, const std::string &argument, FtpNames &out);

// "C:\a\b" for {"a", "b"}, "C:\" for the root.
std::string DosPath(const FtpNames &names);

// "/a/b" for {"a", "b"}, "/" for the root; quotes doubled when quoted is set
// (the form of a 257 reply).
std::string FtpPath(const FtpNames &names, bool quoted = false);

} // namespace host::net::ftp
