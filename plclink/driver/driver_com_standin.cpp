// The COM layer is not built yet; the soft PLC opens no port through it, so
// there is never anything to close.
#include "plclink/driver/driver_com.h"

std::int16_t DrvComClose() {
  return 0;
}
