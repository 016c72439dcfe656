# Cross build for Windows (x86_64) with Debian's mingw-w64 (g++-mingw-w64-*, mingw-w64-tools).
# The posix thread model, so that std::thread and std::mutex exist; the module links it
# statically and needs nothing but system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MIREQ_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MIREQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIREQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIREQ_MINGW_TRIPLE}-windres)
set(MIREQ_WIDL ${MIREQ_MINGW_TRIPLE}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${MIREQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
