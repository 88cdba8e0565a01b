#pragma once
// The remote commands of the file-transfer service, sent by the PC tool as a
// ZCOMMAND header, a ZDATA header and one data subpacket with the command
// line.

#include <string>
#include <vector>

// Receives the command line and runs it: ZCOMPL (15) whatever the command
// did, or -1 / -4 when the subpacket failed (ZNAK sent).
int receive_command();
// Runs one command line (tokens separated by blanks and "@") and answers it.
void execute_command(char *line);
// Deletes the files of the current folder that match pattern and are not
// named in keep (compared without case).
void clear_files_except(const std::vector<std::string> &keep, const char *pattern);
// Deletes the files that match pattern; with recurse also the matching
// folders and everything in them. Symbolic links are neither followed nor
// deleted. False when the pattern names a drive other than the current one.
bool delete_files(const char *pattern, bool recurse);
