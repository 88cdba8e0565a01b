#pragma once
// What the framework's tick callbacks and motion thread need of the PLC
// program's task slots: whether a slot holds a POU, and running it.

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t TASK_HIGHPRIOTICK = 20; // every tick
constexpr std::uint16_t TASK_LOWPRIOTICK = 21;  // every 20th tick
constexpr std::uint16_t TASK_MOTION = 26;       // every millisecond, in the motion thread

// True when the slot holds a POU.
bool TaskSlotAssigned(std::uint16_t slot);
// Clears every slot, then fills them from the task records of a task
// configuration of `size` bytes (its first byte is not read).
bool TaskConfigLoad(const std::uint8_t *config, std::size_t size);
// Runs the slot's POU on the calling thread when the PLC runs.
void TaskRunSlot(std::uint16_t slot);
