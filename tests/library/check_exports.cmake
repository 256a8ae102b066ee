# Fails unless LIBRARY defines exactly one dynamic symbol, BX_DLL.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "BX_DLL")
  message(FATAL_ERROR "expected only BX_DLL among the exports of ${LIBRARY}, found: ${names}")
endif()
