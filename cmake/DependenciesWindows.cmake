# The marqen:: targets for the mingw-w64 cross build. Debian ships no Windows build of the
# outside libraries, so each comes from where it can: SQLite and the Brotli decoder are compiled
# here from sources that scripts/setup.sh unpacks from npm packages into the build folder;
# nlohmann-json and fmt are Debian's headers (fmt in its header-only mode); HTTPS, domain names,
# random bytes and unpacking are the system's own services behind src/platform/.
if(MARQEN_WITH_UI)
  message(FATAL_ERROR "The Windows build has no window yet (it needs the WebView2 SDK): configure it with -DMARQEN_WITH_UI=OFF")
endif()

set(MARQEN_WINDOWS_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps CACHE PATH "Sources unpacked by scripts/setup.sh for the Windows build")
set(MARQEN_SQLITE_DIR ${MARQEN_WINDOWS_DEPS_DIR}/sqlite3 CACHE PATH "Folder with sqlite3.c and sqlite3.h (the amalgamation)")
set(MARQEN_BROTLI_DIR ${MARQEN_WINDOWS_DEPS_DIR}/brotli CACHE PATH "Folder with Brotli's c/ tree")
set(MARQEN_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where Debian's nlohmann/ and fmt/ headers are")

foreach(f sqlite3.c sqlite3.h)
  if(NOT EXISTS ${MARQEN_SQLITE_DIR}/${f})
    message(FATAL_ERROR "${MARQEN_SQLITE_DIR}/${f} is missing: run scripts/setup.sh <build> --windows, which unpacks it")
  endif()
endforeach()
if(NOT EXISTS ${MARQEN_BROTLI_DIR}/c/dec/decode.c)
  message(FATAL_ERROR "${MARQEN_BROTLI_DIR}/c/dec/decode.c is missing: run scripts/setup.sh <build> --windows, which unpacks it")
endif()

# Only the two header folders of the build machine, never /usr/include itself (its C library
# headers are Linux's).
set(_host_headers ${MARQEN_WINDOWS_DEPS_DIR}/host-include)
file(MAKE_DIRECTORY ${_host_headers})
foreach(dir nlohmann fmt)
  if(NOT EXISTS ${MARQEN_HOST_INCLUDE_DIR}/${dir})
    message(FATAL_ERROR "${MARQEN_HOST_INCLUDE_DIR}/${dir} is missing (nlohmann-json3-dev, libfmt-dev)")
  endif()
  if(NOT EXISTS ${_host_headers}/${dir})
    file(CREATE_LINK ${MARQEN_HOST_INCLUDE_DIR}/${dir} ${_host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

find_package(Threads REQUIRED)

# SQLite: serialised threading (connections may be shared between threads behind a mutex), no
# run-time extension loading.
add_library(marqen_sqlite3 STATIC ${MARQEN_SQLITE_DIR}/sqlite3.c)
target_include_directories(marqen_sqlite3 SYSTEM PUBLIC ${MARQEN_SQLITE_DIR})
target_compile_definitions(marqen_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_ENABLE_COLUMN_METADATA SQLITE_USE_URI=1)
# No debug information for the amalgamation: it would triple its compile time, the longest
# step of the build.
target_compile_options(marqen_sqlite3 PRIVATE -w -g0)
add_library(marqen::sqlite3 ALIAS marqen_sqlite3)

# Brotli decoder (the page files are stored compressed).
file(GLOB _brotli_sources ${MARQEN_BROTLI_DIR}/c/common/*.c ${MARQEN_BROTLI_DIR}/c/dec/*.c)
add_library(marqen_brotlidec STATIC ${_brotli_sources})
target_include_directories(marqen_brotlidec SYSTEM PUBLIC ${MARQEN_BROTLI_DIR}/c/include)
target_compile_options(marqen_brotlidec PRIVATE -w)
add_library(marqen::brotlidec ALIAS marqen_brotlidec)

add_library(marqen::json INTERFACE IMPORTED)
target_include_directories(marqen::json SYSTEM INTERFACE ${_host_headers})

add_library(marqen::fmt INTERFACE IMPORTED)
target_include_directories(marqen::fmt SYSTEM INTERFACE ${_host_headers})
target_compile_definitions(marqen::fmt INTERFACE FMT_HEADER_ONLY=1)
target_link_libraries(marqen::fmt INTERFACE Threads::Threads)

# The system's own services in place of the libraries Debian has no Windows build of.
add_library(marqen::curl INTERFACE IMPORTED)        # HTTPS download: WinHTTP
target_link_libraries(marqen::curl INTERFACE winhttp crypt32)
add_library(marqen::archive INTERFACE IMPORTED)     # unpacking: PowerShell, started as a process
add_library(marqen::icu INTERFACE IMPORTED)         # domain to ASCII: IdnToAscii
target_link_libraries(marqen::icu INTERFACE normaliz)
add_library(marqen::crypto INTERFACE IMPORTED)      # random bytes and hashes: CNG
target_link_libraries(marqen::crypto INTERFACE bcrypt)

# Tests: GoogleTest from Debian's sources, compiled with the cross compiler; every test runs
# under Wine (through the emulator below), so discovery waits until ctest runs.
if(MARQEN_TESTS)
  set(MARQEN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
  if(NOT EXISTS ${MARQEN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "${MARQEN_GTEST_SOURCE_DIR} is missing (Debian's googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${MARQEN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest-build EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -g0)
  endforeach()
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # Wine in a private prefix inside the build folder, without network or display.
  find_program(MARQEN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(MARQEN_WINE64)
    set(MARQEN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  else()
    message(STATUS "wine64 not found: the Windows tests are built but cannot run here")
  endif()
endif()
