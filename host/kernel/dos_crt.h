#pragma once
// The C run-time file calls of the panel, on DOS paths (see dos_path.h).
// Panel code includes this header for every run-time call that takes a path.
//
// Names: the host's C library owns fopen, remove, rename and tmpnam, and
// GoogleTest, libstdc++ and the sanitizers call them with host paths, so
// they are not replaced. The panel's versions of those four are dos_fopen,
// dos_remove, dos_rename and dos_tmpnam. The run-time's underscore names
// (_access, _findfirst, _stat, ...) do not exist in the host's C library and
// keep their names.
//
// Streams from dos_fopen are ordinary FILE streams (fread, fgets, fprintf,
// fseek, fclose). Without "b" in the mode a stream is in text mode, as on the
// panel: "\r\n" reads as "\n" and "\n" is written as "\r\n"; ftell and
// fseek in text mode give and take file offsets, as on the panel, and
// fileno() has no descriptor to offer for such a stream.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

// _finddata_t attribute bits.
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

// _stat mode bits (the same values as the host's).
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// _open flags.
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

// Room for a name from dos_tmpnam, terminator included.
#define DOS_L_TMPNAM 16

struct _finddata_t {
  unsigned attrib;
  time_t time_create; // UTC seconds since 1970
  time_t time_access;
  time_t time_write;
  unsigned long size;
  char name[260];
};

// The run-time's status record: st_mode holds only the _S_* bits (write
// permission from the read-only attribute, the user's bits copied to group
// and others), st_dev and st_rdev the drive (0 = A:), st_ctime the creation
// time. The times are read as st_atime, st_mtime and st_ctime (UTC seconds),
// which <sys/stat.h> turns into the seconds of these timespec fields.
struct _stat {
  unsigned st_dev;
  unsigned st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  unsigned st_rdev;
  long st_size;
  struct timespec st_atim, st_mtim, st_ctim;
};

struct _utimbuf {
  time_t actime;
  time_t modtime;
};

struct _diskfree_t {
  unsigned total_clusters;
  unsigned avail_clusters;
  unsigned sectors_per_cluster;
  unsigned bytes_per_sector;
};

extern "C" {
FILE *dos_fopen(const char *path, const char *mode);
int dos_remove(const char *path);
// Refuses an existing target (EACCES); both files stay as they were.
int dos_rename(const char *from, const char *to);
// A file name, free at the time of the call, in the current folder.
char *dos_tmpnam(char *buffer);
// Seconds since 1970 (UTC) on the host clock's wall time (host::ClockWallMs),
// so that it stands still in manual time and starts where the machine
// description says; also stored in *out when out is not null. Local time is
// the C library's localtime on it, by the process's TZ.
time_t dos_time(time_t *out);

int _access(const char *path, int mode); // mode 0 exists, 2 writable, 4 readable, 6 both
int _unlink(const char *path);
int _mkdir(const char *path);
int _rmdir(const char *path);
int _chdir(const char *path); // also makes the folder's drive current
char *_getcwd(char *buffer, int size);
int _chdrive(int drive); // 1 = A:
int _getdrive(void);
int _stat(const char *path, struct _stat *status);
int _chmod(const char *path, int mode); // _S_IWRITE clear: read-only
int _utime(const char *path, struct _utimbuf *times);

intptr_t _findfirst(const char *pattern, struct _finddata_t *data);
int _findnext(intptr_t search, struct _finddata_t *data);
int _findclose(intptr_t search);

unsigned _getdiskfree(unsigned drive, struct _diskfree_t *space); // drive 0 = current

int _open(const char *path, int flags, ...);
int _close(int descriptor);
long _filelength(int descriptor);
}
