# Compiles uses.cpp with -DCASE=... (none: the right forms) and holds the
# compiler to the outcome: CASE set, a failure whose diagnostics hold EXPECT;
# no CASE, success. Run with cmake -P.
set(defines "")
if(CASE)
  set(defines "-D${CASE}")
endif()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${FIRMWARE} ${defines} ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT CASE)
  if(rc)
    message(FATAL_ERROR "the right forms do not compile:\n${err}")
  endif()
  return()
endif()
if(NOT rc)
  message(FATAL_ERROR "${CASE} compiles, but must not")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CASE} fails without saying \"${EXPECT}\":\n${err}")
endif()
