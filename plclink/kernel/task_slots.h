#pragma once
// The PLC program's task slots: 100 POU numbers filled by task name from the
// task configuration, run by the framework's tick callbacks, the motion
// thread and messages to the PLC block.

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kTaskSlotCount = 100;
constexpr std::uint16_t kTaskSlotEmpty = 0xFFFF;

constexpr std::uint16_t TASK_T01 = 0;
constexpr std::uint16_t TASK_I01 = 1;
constexpr std::uint16_t kTaskSioEventFirst = 15; // 15..18, message 25009 with a = 0..3
constexpr std::uint16_t kTaskSioEventCount = 4;
constexpr std::uint16_t TASK_HIGHPRIOTICK = 20; // every tick
constexpr std::uint16_t TASK_LOWPRIOTICK = 21;  // every 20th tick
constexpr std::uint16_t TASK_SDOREQUEST1 = 22;
constexpr std::uint16_t TASK_SDOREQUEST2 = 23;
constexpr std::uint16_t TASK_ERRPROT = 24;
constexpr std::uint16_t TASK_MOTION = 26; // every millisecond, in the motion thread

// POU number by slot; kTaskSlotEmpty marks an empty slot. Read by every
// runner's thread, written by the loop thread only.
extern std::array<std::uint16_t, kTaskSlotCount> TaskSlotTable;

void TaskSlotsClear();
// False for a slot of 100 or above.
bool TaskSlotSet(std::uint16_t slot, std::uint16_t pou);
// The slot of one of the eight task names takes the POU; other names do
// nothing.
void TaskSlotAssignByName(const char *name, std::uint16_t pou);
// Clears every slot, then fills them from the task records of a task
// configuration of `size` bytes. Reading stops at a record that does not fit.
bool TaskConfigLoad(const std::uint8_t *config, std::size_t size);

// True when the slot holds a POU.
bool TaskSlotAssigned(std::uint16_t slot);
// Refreshes the program's entries and, while the PLC runs, calls the slot's
// POU on the calling thread. In interrupt context the slot is skipped for
// this time while a code change holds the code lock. True when the POU ran.
bool TaskRunSlot(std::uint16_t slot);

// The runners by name: each runs its slot only when it is assigned.
void TaskRunT01();
void TaskRunI01();
// `index` 0..3 runs slot 15..18; other values nothing.
void TaskRunSioEvent(std::uint16_t index);
void TaskRunHighPrioTick();
void TaskRunLowPrioTick();
// The SDO request tasks: true when their POU ran.
bool TaskRunSdoRequest1();
bool TaskRunSdoRequest2();
void TaskRunErrProt();
