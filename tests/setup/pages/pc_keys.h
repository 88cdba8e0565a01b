#pragma once
// The printable keys of a US PC keyboard by set-1 scan code: the unshifted
// and the shifted legend of each key of a run of scan codes.

struct PcLegendRun {
  int firstScan;
  const char *plain;
  const char *shifted;
};

inline constexpr PcLegendRun kPcLegends[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'", "ASDFGHJKL:\""},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

// The scan code of the key with that legend and whether it is the shifted
// one; false when no key carries it.
inline bool PcKeyOf(char ch, int *scan, bool *shift) {
  for (const PcLegendRun &run : kPcLegends)
    for (int i = 0; run.plain[i]; ++i)
      if (ch == run.plain[i] || ch == run.shifted[i]) {
        *scan = run.firstScan + i;
        *shift = ch != run.plain[i];
        return true;
      }
  return false;
}
