/*
 * Initialising is the same as releasing: both run the four stores' own release calls, dropping
 * whatever was loaded.
 */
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
