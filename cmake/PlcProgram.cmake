# PLC programs written in C, turned by the PLC image builder (tools/plcimg)
# into native i386 download images and boot-project files.
#   add_plc_program(<name> SOURCES <file>... [TASKS <TASK_NAME=pou>...]
#                   [INFO <key=text>...] [SYMBOLS <NAME=SEG:OFFSET:TYPE>...]
#                   [PROJECT_ID <n>] [ENTRIES table|direct] [IO_CONFIG <spec.json>]
#                   [OUTPUT_DIR <dir>])
# The target <name> (part of ALL) writes into OUTPUT_DIR, by default
# ${CMAKE_BINARY_DIR}/plc/<name>: image128.bin and image100.bin (the two
# download layouts), DEFAULT.PRG, DEFAULT.CHK, tasks.bin (task
# configuration), the symbol file as DOWNLOAD.SDB and BOOT.SDB (the
# variables of GV and retain, and those SYMBOLS names in M, I and Q:
# NAME=M:0:DWORD, or NAME=I:4.0 for a BOOL) and program.json (POUs, stop
# places, variables, symbols, fixups); with IO_CONFIG also ioconf.bin, the
# "CommConf" record that DEFAULT.PRG carries as its I/O configuration.
# The target property PLC_OUTPUT_DIR names that folder.
#
# The programs are compiled with the builder's own flags and never with the
# tree's: PLC code carries no sanitizer instrumentation.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PLCIMG_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/plcimg)
cmake_path(NORMAL_PATH PLCIMG_DIR)

function(add_plc_program name)
  cmake_parse_arguments(P "" "PROJECT_ID;ENTRIES;IO_CONFIG;OUTPUT_DIR" "SOURCES;TASKS;INFO;SYMBOLS"
                        ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "add_plc_program(${name}): no SOURCES")
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plc/${name})
  endif()
  set(args --name ${name} --out-dir ${P_OUTPUT_DIR} --cc ${CMAKE_C_COMPILER} --ld ${CMAKE_LINKER}
           --depfile ${P_OUTPUT_DIR}/program.d)
  foreach(task IN LISTS P_TASKS)
    list(APPEND args --task ${task})
  endforeach()
  foreach(info IN LISTS P_INFO)
    list(APPEND args --info ${info})
  endforeach()
  foreach(symbol IN LISTS P_SYMBOLS)
    list(APPEND args --symbol ${symbol})
  endforeach()
  if(DEFINED P_PROJECT_ID)
    list(APPEND args --project-id ${P_PROJECT_ID})
  endif()
  if(P_ENTRIES)
    list(APPEND args --entries ${P_ENTRIES})
  endif()
  set(io_config)
  if(P_IO_CONFIG)
    cmake_path(ABSOLUTE_PATH P_IO_CONFIG BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args --io-config ${P_IO_CONFIG})
    set(io_config ${P_IO_CONFIG})
  endif()
  set(sources)
  foreach(source IN LISTS P_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  file(GLOB builder CONFIGURE_DEPENDS ${PLCIMG_DIR}/*.py ${PLCIMG_DIR}/include/*.h)
  set(outputs program.json image128.bin image100.bin DEFAULT.PRG DEFAULT.CHK tasks.bin
      DOWNLOAD.SDB BOOT.SDB)
  if(P_IO_CONFIG)
    list(APPEND outputs ioconf.bin)
  endif()
  list(TRANSFORM outputs PREPEND ${P_OUTPUT_DIR}/)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${PLCIMG_DIR}/plcimg.py ${args} ${sources}
    DEPENDS ${sources} ${io_config} ${builder}
    DEPFILE ${P_OUTPUT_DIR}/program.d
    COMMENT "PLC program ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES PLC_OUTPUT_DIR ${P_OUTPUT_DIR})
endfunction()
