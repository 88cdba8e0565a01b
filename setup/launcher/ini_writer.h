#pragma once
// The system's INI writer. The kernel only reads profiles; every INI write of
// setup (HMI.INI, SERVICE.INI) comes through here, in the plain line format
// the kernel's profile reader, the HMI runtime and the protocol driver read.
//
// A write never loses the file: the new content goes to a temporary file
// beside the target, is flushed to disk and then renamed over the target in
// one step. Files are written with CR LF line ends; CR LF and LF files are
// read alike; lines of any length are carried through unchanged. Writers of
// the process are serialised.

#include <cstdio>
#include <string>

// Sets key=value in [section] of file (a DOS path): replaces the first line of
// the key in the section, or adds the key at the end of the section, or adds
// the section at the end of the file, or makes a new file of the two lines.
// Sections and keys match case-sensitively. Returns 1 when the file was
// written, 0 when anything failed (the file is then as it was).
int write_private_profile_string(const char *section, const char *key, const char *value,
                                 const char *file);

// Reads the next line of f into line, without its line end (LF, or CR LF).
// Returns 1 when a line was read (also a last line without a line feed), 0 at
// the end of the file with nothing read.
int read_line(FILE *f, std::string &line);

namespace setup::detail {
// The step that puts the written temporary file in place (host paths); tests
// replace it to see a failing rename. Returns 0 on success.
using ReplaceFileFunction = int (*)(const char *from, const char *to);
void SetIniReplaceFunction(ReplaceFileFunction replace); // null: the host's rename
} // namespace setup::detail
