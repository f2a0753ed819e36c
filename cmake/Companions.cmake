# The companion executables live beside the program: binaries/<name> in the source tree (with
# the system's executable suffix, "yt-dlp.exe" on Windows), copied next to the executable at
# build time. On Linux, when binaries/yt-dlp is absent, the build makes yt-dlp from Debian's
# yt_dlp package as a zip application that can update itself (cmake/ytdlp_zipapp.py), with its
# modules compiled.
set(MARQEN_COMPANION_DIR ${CMAKE_BINARY_DIR})
set(_ytdlp_name yt-dlp${CMAKE_EXECUTABLE_SUFFIX})
set(_ytdlp_out ${MARQEN_COMPANION_DIR}/${_ytdlp_name})
set(_ytdlp_src ${CMAKE_SOURCE_DIR}/binaries/${_ytdlp_name})
if(EXISTS ${_ytdlp_src})
  add_custom_command(OUTPUT ${_ytdlp_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${_ytdlp_src} ${_ytdlp_out}
    DEPENDS ${_ytdlp_src} VERBATIM)
  add_custom_target(marqen_companions ALL DEPENDS ${_ytdlp_out})
elseif(NOT WIN32)
  # Debian's interpreter, never the first python3 on PATH: the archive runs under
  # /usr/bin/python3, and another Python (pyenv's) does not see Debian's packages.
  set(_python /usr/bin/python3)
  set(_zipapp ${CMAKE_SOURCE_DIR}/cmake/ytdlp_zipapp.py)
  if(NOT EXISTS ${_python})
    message(FATAL_ERROR "yt-dlp companion: ${_python} is missing; install Debian's python3 and yt-dlp "
      "(scripts/setup.sh does)")
  endif()
  execute_process(COMMAND ${_python} -I ${_zipapp} --locate
    OUTPUT_VARIABLE _ytdlp_pkg ERROR_VARIABLE _ytdlp_err RESULT_VARIABLE _ytdlp_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT _ytdlp_rc EQUAL 0)
    message(FATAL_ERROR "yt-dlp companion: ${_ytdlp_err}")
  endif()
  # The modules go into the archive compiled, by the same script that the program runs on an
  # updated companion: a zip application cannot use Python's cache, and would compile them again
  # at every run.
  set(_compile ${CMAKE_SOURCE_DIR}/src/downloads/zipapp_compile.py)
  # -B: the script is loaded as a module, and Python would leave its compiled form in a
  # __pycache__ beside it, in the sources.
  # Every source file of the package: an upgrade of the package rebuilds the companion.
  file(GLOB_RECURSE _ytdlp_inputs CONFIGURE_DEPENDS ${_ytdlp_pkg}/*.py)
  add_custom_command(OUTPUT ${_ytdlp_out}
    COMMAND ${_python} -I -B ${_zipapp} --compile-with ${_compile} ${_ytdlp_pkg} ${_ytdlp_out}
    DEPENDS ${_zipapp} ${_compile} ${_ytdlp_inputs}
    COMMENT "Making the yt-dlp companion from ${_ytdlp_pkg}" VERBATIM)
  add_custom_target(marqen_companions ALL DEPENDS ${_ytdlp_out})
endif()
set(_qjs_name qjs${CMAKE_EXECUTABLE_SUFFIX})
if(EXISTS ${CMAKE_SOURCE_DIR}/binaries/${_qjs_name})
  configure_file(${CMAKE_SOURCE_DIR}/binaries/${_qjs_name} ${MARQEN_COMPANION_DIR}/${_qjs_name} COPYONLY)
endif()
