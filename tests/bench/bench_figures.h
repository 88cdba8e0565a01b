#pragma once
// How a benchmark puts its figures into the table that `./panel bench`
// prints. The table is read from counters named by one convention, so it
// needs no list of benchmarks:
//   Figure(state, "single read round trip", 42.0, "us")
//     counter "single read round trip [us]": the figure's value and unit;
//   Ratio(state, "single read round trip", 9.5, "the same work inline")
//     counter "single read round trip / the same work inline": the figure's
//     value divided by the value of what it is compared with, measured the
//     same way and in the same unit. Each ratio is one row of the table.
// Names of figures are unique across all benchmarks (put a benchmark's
// argument into them). First-use costs (start-up, the first request) stay
// outside the timed loop.
#include <benchmark/benchmark.h>

#include <string>

namespace bench {

inline void Figure(benchmark::State &state, const std::string &figure, double value,
                   const std::string &unit) {
  state.counters[figure + " [" + unit + "]"] = value;
}

inline void Ratio(benchmark::State &state, const std::string &figure, double ratio,
                  const std::string &comparedWith) {
  state.counters[figure + " / " + comparedWith] = ratio;
}

} // namespace bench
