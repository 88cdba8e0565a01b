/*
 * Converts between day numbers and dates by splitting time into four-year cycles of 1461 days.
 */
#include "plclink/libs/iec_calendar.h"

namespace {

constexpr std::uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::uint32_t kCycleDays = 4 * 365 + 1; // 1970 to 1973, the third a leap year

} // namespace

CalendarDate CalendarDateOf(std::uint32_t days) {
  CalendarDate date{1970 + 4 * (days / kCycleDays), 1, 1};
  std::uint32_t day = days % kCycleDays;
  bool leap = false;
  // Day 789 is 59 days into 1972: January takes 31, and the remaining 28 falls within 29, giving
  // February 29.
  if (day < 2 * 365) {
    date.year += day / 365;
    day %= 365;
  } else if (day < 3 * 365 + 1) {
    date.year += 2;
    day -= 2 * 365;
    leap = true;
  } else {
    date.year += 3;
    day -= 3 * 365 + 1;
  }
  for (std::uint32_t length : kMonthDays) {
    if (leap && date.month == 2)
      ++length;
    if (day < length)
      break;
    day -= length;
    ++date.month;
  }
  date.day = day + 1;
  return date;
}

std::uint32_t CalendarDaysOf(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  const std::uint32_t years = year - 1970;
  std::uint32_t leapDays = years / 4;
  // The current cycle's leap day counts only once it has passed: 1972-03-01 gives 730 + 1 + 59 =
  // 790.
  if (years % 4 == 3 || (years % 4 == 2 && month >= 3))
    ++leapDays;
  std::uint32_t days = years * 365 + leapDays;
  for (std::uint32_t m = 1; m < month; ++m)
    days += kMonthDays[m - 1];
  return days + day - 1;
}
