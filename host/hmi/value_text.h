#pragma once
// Values as the runtime prints them: the shortest text that reads back as
// the same double ("255", "0.1", "-1e+300").

#include <string>

namespace hmi {

std::string FormatValue(double value);

} // namespace hmi
