# Checks the dynamic symbols of extVar.DLL and extArg.DLL: exactly their
# routines defined, and the runtime's tag functions they call taken from the
# program that loads them.
#   cmake -DEXTVAR=.. -DEXTARG=.. -P check_exports.cmake
function(check plugin expected tags)
  execute_process(COMMAND nm -D --defined-only --extern-only --format=just-symbols ${plugin}
    OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${plugin}")
  endif()
  string(REGEX MATCHALL "[^\n]+" exports "${defined}")
  list(SORT exports)
  if(NOT exports STREQUAL "${expected}")
    message(FATAL_ERROR "${plugin} exports: ${exports}")
  endif()
  execute_process(COMMAND nm -D --undefined-only --format=just-symbols ${plugin}
    OUTPUT_VARIABLE undefined)
  foreach(tag IN LISTS tags)
    if(NOT undefined MATCHES "(^|\n)${tag}\n")
      message(FATAL_ERROR "${plugin} does not take ${tag} from the runtime:\n${undefined}")
    endif()
  endforeach()
endfunction()
check(${EXTVAR} "ExtIntToPlcConv;ExtVarToIntConv;VerPlcRoutine" "db_getIndex;db_setString")
check(${EXTARG} "ExtArgSet;VerParRoutine" "db_getIndex;db_getString;db_getValue")
