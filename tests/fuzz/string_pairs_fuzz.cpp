// extVar.INI's pair lines, the whole file as both plug-ins load it, and a
// PLC address taken from a tag's value. The runtime's tag index is stood in
// for: names of one letter are tags.
#include <cstring>
#include <memory>
#include <string>

#include "extensions/extVar/plc_address.h"
#include "extensions/extVar/string_pairs.h"
#include "host/hmi/hmi_abi.h"
#include "tests/fuzz/fuzz_drives.h"

extern "C" std::uint16_t db_getIndex(const char *name) {
  return name[0] != 0 && name[1] == 0 ? std::uint16_t(name[0]) : kNoTag;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzDrivesStart();
  const std::string text(reinterpret_cast<const char *>(data), size);
  PairFields fields;
  ParsePairLine(text.c_str(), fields);
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    std::uint32_t address = 0;
    PlcAddressOf(value, address);
  }
  FuzzPut(kExtVarIni, data, size);
  for (PairedField paired : {PairedField::kField2, PairedField::kField3}) {
    std::unique_ptr<StringPairTable> table;
    LoadStringPairs("fuzz", paired, table);
    if (table)
      table->Find(std::uint16_t('A'));
  }
  return 0;
}
