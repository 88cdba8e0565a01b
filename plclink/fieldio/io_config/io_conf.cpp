/*
 * Runs the four record stores as one group: a first load that takes bytes ends the work, otherwise
 * two loaders share one position, the second getting the length less what was passed before it.
 */
#include "plclink/fieldio/io_config/io_conf.h"

#include "plclink/fieldio/io_config/canconf.h"
#include "plclink/fieldio/io_config/commconf.h"
#include "plclink/fieldio/io_config/confconf.h"
#include "plclink/fieldio/io_config/dpmaster.h"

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
