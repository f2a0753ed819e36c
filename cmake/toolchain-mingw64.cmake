# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix threads flavour, so that
# std::thread, std::mutex and std::condition_variable work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MARQEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MARQEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARQEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MARQEN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MARQEN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MARQEN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MARQEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level: job objects, known folders, IdnToAscii, BCryptGenRandom.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The executables carry the compiler's runtime inside (no libstdc++/libgcc/winpthread DLLs to
# ship or to find under Wine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
