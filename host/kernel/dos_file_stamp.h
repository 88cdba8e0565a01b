#pragma once
// What tells a file object from an earlier one on the same inode. Device and
// inode alone do not: a file removed behind the layer's back frees its
// inode, and the file system may give it to the next file or folder made,
// even within one tick of its clock (so with the same birth time). The stamp
// is the file system's handle of the object, which carries the inode's
// generation, or where it gives none, the birth time.

#include <ctime>
#include <string>

namespace host::dos {

// host names the object, or is "" with descriptor open on it. "" where the
// file system tells neither.
std::string FileStamp(int descriptor, const std::string &host);

// The object's birth time; false on file systems that keep none.
bool BirthTime(int descriptor, const std::string &host, timespec &born);

} // namespace host::dos
