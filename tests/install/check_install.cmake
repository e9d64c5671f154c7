# Installs the build into an empty folder and checks that each file the program and the desktop
# look for is there. Run with -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=relative|paths.
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path IN LISTS EXPECTED)
  if(NOT EXISTS ${PREFIX}/${path})
    message(SEND_ERROR "not installed: ${path}")
  endif()
endforeach()
