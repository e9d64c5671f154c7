# Installs the build into an empty folder and checks that each file the program and the desktop
# look for is there, and that the program's run path leads to its DNS-SD library, which it opens
# by name. Run with -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=relative|paths -DPROGRAM=relative
# -DLIBRARY=relative.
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

file(READ_ELF ${PREFIX}/${PROGRAM} RUNPATH runpath)
get_filename_component(origin ${PREFIX}/${PROGRAM} DIRECTORY)
string(REPLACE "$ORIGIN" "${origin}" folders "${runpath}")
string(REPLACE ":" ";" folders "${folders}")
get_filename_component(library_name ${LIBRARY} NAME)
set(found FALSE)
foreach(folder IN LISTS folders)
  file(REAL_PATH ${folder}/${library_name} candidate)
  file(REAL_PATH ${PREFIX}/${LIBRARY} installed)
  if(candidate STREQUAL installed)
    set(found TRUE)
  endif()
endforeach()
if(NOT found)
  message(SEND_ERROR "the run path of ${PROGRAM} ('${runpath}') does not lead to ${LIBRARY}")
endif()
