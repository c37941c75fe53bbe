# One compile-check test: SOURCE must compile as it is, and must fail to compile with
# -DLUMETO_WRONG with a diagnostic matching EXPECT (its "// expect: " first line), so the test shows
# that the mistake itself is refused, not some unrelated error.
#   cmake -DCXX=... -DROOT=<source root> -DSOURCE=<file> -DEXPECT=<regex> -P compile_check.cmake
set(_cmd ${CXX} -std=c++20 -fsyntax-only -I${ROOT} ${SOURCE})
execute_process(COMMAND ${_cmd} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the sound form of ${SOURCE} does not compile:\n${_err}")
endif()
execute_process(COMMAND ${_cmd} -DLUMETO_WRONG RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the wrong form of ${SOURCE} compiles")
endif()
if(NOT _err MATCHES "${EXPECT}")
  message(FATAL_ERROR "the wrong form of ${SOURCE} fails without \"${EXPECT}\":\n${_err}")
endif()
message(STATUS "refused as expected: ${EXPECT}")
