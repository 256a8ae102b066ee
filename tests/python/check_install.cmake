# Installs the python component of BUILD_DIR into a fresh PREFIX and fails
# unless PYTHON imports brelox from there and estimates with it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
set(check [=[
import pathlib, sys
import brelox
assert pathlib.Path(brelox.__file__).resolve().is_relative_to(pathlib.Path(sys.argv[1]).resolve()), brelox.__file__
assert brelox.estimate([(0, 1), (1, 2), (2, 0)], 1, 1, B=9, N=1).estimate == 3
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PACKAGES} PYTHONDONTWRITEBYTECODE=1
                        ${PYTHON} -c "${check}" ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed package does not work:\n${output}")
endif()
