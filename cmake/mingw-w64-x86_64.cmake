# Cross build for 64-bit Windows with MinGW-w64:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# Debian: g++-mingw-w64-x86-64-posix. The -posix compilers are the ones whose
# thread model gives GoogleTest std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VXPACK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VXPACK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXPACK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VXPACK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VXPACK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, libgcc and winpthreads linked in,
# so there is no DLL to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here (the tests) run through Wine when it is there.
find_program(VXPACK_WINE wine)
if(VXPACK_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VXPACK_WINE})
endif()
