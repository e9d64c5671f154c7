# Cross build of the Windows program on Debian with MinGW-w64 (g++-mingw-w64-x86-64-posix): the
# posix thread model gives std::thread and std::mutex. Test programs run under Wine through the
# emulator script, in the prefix that WINEPREFIX names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine_run.sh)
