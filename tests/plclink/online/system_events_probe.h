#pragma once
// What a test sees of the system events the kernel and the halted loop raise.

#include <cstdint>
#include <functional>

extern std::function<void(std::uint16_t event)> SysEventProbe;
