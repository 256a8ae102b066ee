# Fails unless LIBRARY defines exactly its three entry points as dynamic symbols.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "BX_DLL;BX_DLL_cancellable;BX_DLL_guided")
  message(FATAL_ERROR "expected only BX_DLL, BX_DLL_cancellable and BX_DLL_guided among the exports of ${LIBRARY}, found: ${names}")
endif()
