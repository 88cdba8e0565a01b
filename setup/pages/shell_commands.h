#pragma once
// The commands of the maintenance shell: a 15-slot hashed table of command
// words and their handlers, the parsing of a typed line into at most three
// upper-case tokens, and the handlers (DIR, CD, DEL, CLS, HELP and ?, REN,
// COPY). Handlers print on the terminal (without redrawing it); the table's
// own errors and unknown commands go to the console. Every path goes through
// the DOS file layer, which keeps it inside its drive.

#include <cstdint>

#include "host/gui/peg.h"

constexpr int kTokenMax = 260; // characters of a token
constexpr int kCommandSlots = 15;

// A parsed line; an absent token is empty.
struct COMMAND {
  char command[kTokenMax + 1];
  char arg1[kTokenMax + 1];
  char arg2[kTokenMax + 1];
};

using CommandHandler = int (*)(COMMAND *cmd, PegTerminalWin *term);

struct CommandSlot {
  char name[16]; // empty: a free slot
  CommandHandler handler;
  std::uint16_t maxArgs;
};

// The table, filled once per program run by the first shell page.
extern CommandSlot commandTable[kCommandSlots];
extern bool commandTableFilled;

std::uint16_t HashCommand(const char *name);
bool AddCommand(const char *name, CommandHandler handler, std::uint16_t maxArgs);
// Runs the command's handler; gives its result, or 0 when it did not run.
int ExecuteCommand(COMMAND *cmd, PegTerminalWin *term);
// Upper-cases line in place and splits it. False for an empty line, and for
// a line with a token longer than kTokenMax characters (then cmd is empty).
bool ParseCommand(char *line, COMMAND *cmd);
// Skips spaces and copies the token after them (at most kTokenMax
// characters) into dst; gives the number of characters skipped and read,
// the whole token counted even when it was cut.
std::uint16_t GetToken(const char *src, char *dst);
int CountArgs(const COMMAND *cmd);
// Makes the drive and folder of path ("X:..." only; upper-cased in place)
// current.
bool SetWorkingDir(char *path);

int Dir(COMMAND *cmd, PegTerminalWin *term);
int Cd(COMMAND *cmd, PegTerminalWin *term);
int Del(COMMAND *cmd, PegTerminalWin *term);
int Cls(COMMAND *cmd, PegTerminalWin *term);
int Help(COMMAND *cmd, PegTerminalWin *term);
int Ren(COMMAND *cmd, PegTerminalWin *term);
int Copy(COMMAND *cmd, PegTerminalWin *term);

struct _finddata_t;
void PrintDirEntry(const _finddata_t *entry, PegTerminalWin *term);
bool ValidFileName(const char *name);
bool CopyOneFile(const char *src, const char *dst, PegTerminalWin *term);
bool IsDirectory(char *path);
// Registers the eight commands, stopping at the first failure.
bool AddShellCommands();
