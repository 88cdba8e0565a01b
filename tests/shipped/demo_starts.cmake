# HMI.EXE, started on a drive laid out like the demo panel's, loads
# prPlcLink.DLL, boots the demo's boot project and reads its cycle counter
# (M:DWord:0) every 200 ms: the run ends well and the counter has moved.
#   cmake -DHMI_EXE=.. -DPLUGIN_DIR=.. -DPROGRAM_DIR=.. -DEMULATOR=".." -DFOLDER=..
#         -P demo_starts.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(COPY ${PROGRAM_DIR}/DEFAULT.PRG ${PROGRAM_DIR}/DEFAULT.CHK DESTINATION ${FOLDER})
file(WRITE ${FOLDER}/machine.ini "[Drives]\nC=.\n[PortMap]\n1200=0\n")
file(WRITE ${FOLDER}/SERVICE.INI "[SoftPLC]\nDbgMode=ETH\nEthPort=1200\nBootProject=1\n")
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PANEL_MACHINE=${FOLDER}/machine.ini
          ${emulator} ${HMI_EXE} --plugins ${PLUGIN_DIR} --config can=2 --read Cycles=M:DWord:0
          --watch 200 --cycles 5
  WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 120)
message("${out}")
string(REGEX MATCHALL "Cycles = [0-9]+" values "${out}")
list(REMOVE_DUPLICATES values)
list(LENGTH values distinct)
if(NOT rc EQUAL 0 OR distinct LESS 2)
  message(FATAL_ERROR "HMI.EXE ended with ${rc} and read ${distinct} different counts:\n${err}")
endif()
file(REMOVE_RECURSE ${FOLDER})
