#include "plclink/fieldio/io_conf.h"

#include "plclink/fieldio/canconf.h"
#include "plclink/fieldio/commconf.h"
#include "plclink/fieldio/confconf.h"
#include "plclink/fieldio/dpmaster.h"

void IoConfInit() {
  IoConfReleaseAll();
}

void IoConfReleaseAll() {
  CommConfRelease();
  ConfConfRelease();
  CanConfRelease();
  DpMasterRelease();
}

void IoConfigLoad(const std::uint8_t *records, std::uint32_t length) {
  if (CommConfLoad(records, length) != 0)
    return;
  const std::uint8_t *position = records;
  ConfConfLoad(&position, length);
  CanConfLoad(&position, length - std::uint32_t(position - records));
}
