# Builds the page into OUT with the locked npm packages of UI (installed first if missing), its
# types of the back end's records and commands written from this tree's CONTRACT.
if(NOT EXISTS ${UI}/node_modules/.bin/vite)
  message(STATUS "Installing the page's npm packages")
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${UI}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI}; run scripts/setup")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LUMETO_CONTRACT=${CONTRACT} npm run --silent build -- --outDir ${OUT}
                        --emptyOutDir WORKING_DIRECTORY ${UI} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the page failed")
endif()
