#!/usr/bin/env bash
# Lays out the demo panel from a build folder:
#   tools/demo/lay_out.sh BUILD DEMO NVRAM [TOUCH]
# DEMO/flash gets the start program, the HMI runtime, the plug-ins that are
# built, the demo's boot project (with its symbols) and configuration;
# DEMO/machine.ini names it. The non-volatile window is the file NVRAM, which
# outlives the layout. The panel has a PS/2 mouse, or with TOUCH (elo, turbo
# or 3m) a touch screen with that controller on COM4 and no calibration file.
set -euo pipefail
build=$1 demo=$2 nvram=$3 touch=${4:-}
case $touch in
  "" | elo | turbo | 3m) ;;
  *) echo "lay_out.sh: no touch controller $touch (elo, turbo or 3m)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$demo"
mkdir -p "$demo/flash" "$demo/screens"
cp "$build/tools/loader/LOADER.EXE" "$demo/flash/"
if [ -f "$build/host/hmi/HMI.EXE" ]; then cp "$build/host/hmi/HMI.EXE" "$demo/flash/"; fi
find "$build/plclink" "$build/extensions" -maxdepth 2 -name '*.DLL' -exec cp {} "$demo/flash/" \; 2>/dev/null || true
cp "$build/plc/plc_demo/DEFAULT.PRG" "$build/plc/plc_demo/DEFAULT.CHK" \
  "$build/plc/plc_demo/BOOT.SDB" "$demo/flash/"
cp "$here/HMI.ARG" "$here/TAGS.TXT" "$here/SERVICE.INI" "$here/HMI.INI" "$demo/flash/"
# The pointing device is searched on PS/2 first, then on COM4; the drivers'
# screen size and the kit's are the same.
printf '[Mouse]\r\nMousePort=PS2+COM4\r\n[PEG]\r\nXRes=640\r\nYRes=480\r\n' >"$demo/flash/RTOS.INI"
cat >"$demo/machine.ini" <<INI
[Drives]
C=flash
[Display]
Width=640
Height=480
SharedFile=screen.fb
InputSocket=input.sock
[MessageLevels]
LoaderExampleMessageLevel=10
[PCI]
00:06.0 = 10ec:8139 class=020000 irq=9
[PortMap]
1200=0
1202=0
21=0
[NVRAM]
File=$nvram
INI
if [ -n "$touch" ]; then
  printf '[PS2]\nMouse=no\n[Touch]\nModel=%s\nPort=4\n' "$touch" >>"$demo/machine.ini"
fi
