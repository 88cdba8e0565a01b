#pragma once
// Task slots under the test's control: which slots hold a POU, and the
// ticks at which each slot ran (the framework runs them on the interrupt
// thread and the motion thread).

#include <atomic>
#include <cstdint>
#include <vector>

namespace task_probe {

void Reset();
void Assign(std::uint16_t slot);
int Runs(std::uint16_t slot);
// The tick counts at which the slot ran (slots run in interrupt context only).
std::vector<std::uint64_t> RunTicks(std::uint16_t slot);

} // namespace task_probe
