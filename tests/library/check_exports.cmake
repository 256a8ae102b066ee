# Fails unless LIBRARY defines exactly its two entry points as dynamic symbols.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "BX_DLL;BX_DLL_cancellable")
  message(FATAL_ERROR "expected only BX_DLL and BX_DLL_cancellable among the exports of ${LIBRARY}, found: ${names}")
endif()
