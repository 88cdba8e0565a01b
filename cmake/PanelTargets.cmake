# Helpers that give every target of the tree the same build rules.

# Warnings are errors everywhere; -Wall -Wextra is the floor.
function(panel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Code on either side of the HMI runtime's plug-in interface. The objects that
# cross it (the driver object, the runtime's completion objects) may come from
# a runtime or driver built by another compiler, without our type information,
# so the sanitizer's check of dynamic types stays off where they are called.
function(panel_hmi_interface target)
  if(PANEL_SANITIZE MATCHES "undefined|vptr")
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# Every executable of the tree: warnings as errors and the sanitizer defaults.
#   panel_add_program(<target> SOURCES ... [LIBS ...])
function(panel_add_program target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.c)
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  panel_warnings(${target})
endfunction()

# A panel plug-in: a shared library named NAME.DLL (the panel's file name, so
# that "pr*.DLL" scans find it), hidden visibility, exports fixed by a linker
# version script, and no STB_GNU_UNIQUE symbols so that it really unloads.
#   panel_add_plugin(<target> NAME <stem> EXPORTS <version-script> SOURCES ...)
function(panel_add_plugin target)
  cmake_parse_arguments(P "" "NAME;EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${P_NAME} SUFFIX ".DLL"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${P_EXPORTS})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${P_EXPORTS}")
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  panel_warnings(${target})
  panel_hmi_interface(${target})
endfunction()

# A test or benchmark the flavour does not run stays defined, so that its
# folder can still name it, but is neither built by default nor registered.
function(panel_leave_unbuilt target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()

# A GoogleTest program, run through the emulator when one is needed. Its
# cases run in one process, one ctest test, or split into SHARDS processes
# of every n-th case (GoogleTest's sharding): under the emulator each new
# process translates the code it runs afresh, which made a process per case
# cost several times the cases themselves. EACH_CASE gives every case a
# process and a ctest test of its own, for programs whose cases need a
# fresh process. SERIAL marks programs that run busy real-time work and must
# not share the machine with other tests; LABELS gives the tests ctest
# labels (shipped: also run on the shipped flavour). TIMEOUT bounds one case
# under EACH_CASE (default 120 s); a program or a shard has 900 s.
#   panel_add_test(<target> SOURCES ... [LIBS ...] [SERIAL] [SHARDS n] [EACH_CASE]
#                  [TIMEOUT s] [LABELS ...])
function(panel_add_test target)
  cmake_parse_arguments(P "SERIAL;EACH_CASE" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  panel_add_program(${target} SOURCES ${P_SOURCES} LIBS ${P_LIBS} GTest::gmock GTest::gtest_main)
  # The tests' own code is built without optimisation: with the sanitizers
  # a test file took several times as long to build at -O2, while the code
  # under test comes from the deliverables' libraries at the tree's -O2.
  target_compile_options(${target} PRIVATE -O0)
  if(NOT PANEL_SUITE AND NOT "shipped" IN_LIST P_LABELS)
    panel_leave_unbuilt(${target})
    return()
  endif()
  set(props "")
  if(P_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(P_LABELS)
    list(APPEND props LABELS "${P_LABELS}")
  endif()
  if(P_EACH_CASE)
    if(NOT P_TIMEOUT)
      set(P_TIMEOUT 120)
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT ${P_TIMEOUT} ${props})
    return()
  endif()
  if(NOT P_SHARDS)
    set(P_SHARDS 1)
  endif()
  math(EXPR last "${P_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${target})
    if(P_SHARDS GREATER 1)
      set(name ${target}/${shard})
    endif()
    add_test(NAME ${name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 ${props})
    if(P_SHARDS GREATER 1)
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${P_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endif()
  endforeach()
endfunction()

# A Google Benchmark program. ctest runs it briefly (label bench) so that it
# keeps working, beside other tests since no figure of a brief run counts;
# `./panel bench` runs every such program of the shipped
# flavour with repetitions and prints the figures it reports through
# tests/bench/bench_figures.h as one table. Numbers are never asserted.
#   panel_add_benchmark(<target> SOURCES ... [LIBS ...])
function(panel_add_benchmark target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  panel_add_program(${target} SOURCES ${P_SOURCES} LIBS ${P_LIBS} benchmark::benchmark)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT PANEL_BENCHMARKS)
    panel_leave_unbuilt(${target})
    return()
  endif()
  add_test(NAME bench.${target} COMMAND ${target} --benchmark_min_time=0.01)
  set_tests_properties(bench.${target} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# A benchmark that is a script of its own rather than a Google Benchmark
# program (a soak of the whole demo panel). It takes the flags of a Google
# Benchmark program and writes its figures into the same JSON report, so that
# ctest runs it briefly and `./panel bench` with the others.
#   panel_add_script_benchmark(<name> COMMAND ...)
function(panel_add_script_benchmark name)
  cmake_parse_arguments(P "" "" "COMMAND" ${ARGN})
  if(NOT PANEL_BENCHMARKS)
    return()
  endif()
  add_test(NAME bench.${name} COMMAND ${P_COMMAND} --benchmark_min_time=0.01)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()
