#pragma once
// The calendar of the IEC conversions: days counted from 1970-01-01, every
// fourth year from 1972 a leap year, without the century rule (which first
// differs on 2100-03-01).

#include <cstdint>

struct CalendarDate {
  std::uint32_t year;
  std::uint32_t month; // 1 to 12
  std::uint32_t day;   // 1 to 31
};

constexpr std::uint32_t kSecondsPerDay = 86400;

CalendarDate CalendarDateOf(std::uint32_t days);
// Days from 1970-01-01 to a date of 1970 or later with a month of 1 to 12;
// a day beyond its month runs on into the next (arithmetic wraps).
std::uint32_t CalendarDaysOf(std::uint32_t year, std::uint32_t month, std::uint32_t day);
