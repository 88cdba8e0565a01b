#pragma once
// The start record .\start.arg: the program the start program shall load and
// its argument text, both NUL-terminated and zero-filled behind the NUL.

#include <cstddef>

struct StartArg {
  char program[100];
  char arguments[100];
};
static_assert(sizeof(StartArg) == 200, "start record layout");
static_assert(offsetof(StartArg, arguments) == 100, "start record layout");

// The record's file, in the current folder.
constexpr const char *kStartArgFile = ".\\start.arg";
