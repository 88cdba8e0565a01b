#pragma once
// The two directions of a file transfer: reception after a ZFILE header, and
// sending one file for the remote command GETFILE.

#include <cstdint>
#include <cstdio>

// Set to 0 when the service thread starts; non-zero keeps only the part of a
// received name after its last "/".
extern int junk_pathnames;
// The announced size of the file being received, or the size of the file
// being sent (-1: not announced).
extern long current_file_size;

// Called right after a ZFILE header: 0 received, 5 skipped (ZSKIP sent; also
// for a name the panel cannot take as a file), -1 the file information was
// damaged (ZNAK sent: the sender offers it again), -5 (ZM_RESTART) the
// sender started again, -6 (ZM_HEADER) a header came instead of the file
// information, -4 aborted or the file could not be put in place. The file
// is written under a temporary name and takes its own only when complete, so
// an aborted transfer leaves the old file.
int receive_file();
// One round of data: ZRPOS with the file position, then ZDATA frames at that
// position. ZEOF once the sender ends at the file position; ZM_RESTART when
// it starts again; -1 or -4 on failure.
int receive_file_data(FILE *file);
// Creates the folders a path names, outer first: 1, or 0 on failure.
int make_directories(const char *path);
void show_progress(FILE *file);

// Sends local as remote (null: the local name): 1 sent or skipped by the
// peer, 0 failed.
int ZSendFile(const char *local, const char *remote, bool offerCrc);
// The closing handshake: ZFIN, then the peer's ZFIN answered with "OO".
void zfin();
