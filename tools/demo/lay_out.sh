#!/usr/bin/env bash
# Lays out the demo panel from a build folder:
#   tools/demo/lay_out.sh BUILD DEMO NVRAM
# DEMO/flash gets the start program, the HMI runtime, the plug-ins that are
# built, the demo's boot project (with its symbols) and configuration;
# DEMO/machine.ini names it. The non-volatile window is the file NVRAM, which
# outlives the layout.
set -euo pipefail
build=$1 demo=$2 nvram=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$demo"
mkdir -p "$demo/flash" "$demo/screens"
cp "$build/tools/loader/LOADER.EXE" "$demo/flash/"
if [ -f "$build/host/hmi/HMI.EXE" ]; then cp "$build/host/hmi/HMI.EXE" "$demo/flash/"; fi
find "$build/plclink" "$build/extensions" -maxdepth 2 -name '*.DLL' -exec cp {} "$demo/flash/" \; 2>/dev/null || true
cp "$build/plc/plc_demo/DEFAULT.PRG" "$build/plc/plc_demo/DEFAULT.CHK" \
  "$build/plc/plc_demo/BOOT.SDB" "$demo/flash/"
cp "$here/HMI.ARG" "$here/TAGS.TXT" "$here/SERVICE.INI" "$here/HMI.INI" "$demo/flash/"
cat >"$demo/machine.ini" <<INI
[Drives]
C=flash
[Display]
SharedFile=screen.fb
InputSocket=input.sock
[MessageLevels]
LoaderExampleMessageLevel=10
[PCI]
00:06.0 = 10ec:8139 class=020000 irq=9
[PortMap]
1200=0
21=0
[NVRAM]
File=$nvram
INI
