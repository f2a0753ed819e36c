# The companion executables live beside the program: binaries/<name> in the source tree,
# copied next to the executable at build time. On Linux, when binaries/yt-dlp is absent,
# Debian's yt-dlp is placed there instead.
set(MARQEN_COMPANION_DIR ${CMAKE_BINARY_DIR})
set(_ytdlp_src ${CMAKE_SOURCE_DIR}/binaries/yt-dlp)
if(NOT EXISTS ${_ytdlp_src} AND NOT WIN32)
  find_program(MARQEN_SYSTEM_YTDLP yt-dlp)
  if(MARQEN_SYSTEM_YTDLP)
    set(_ytdlp_src ${MARQEN_SYSTEM_YTDLP})
  endif()
endif()
if(EXISTS ${_ytdlp_src})
  add_custom_command(OUTPUT ${MARQEN_COMPANION_DIR}/yt-dlp
    COMMAND ${CMAKE_COMMAND} -E copy ${_ytdlp_src} ${MARQEN_COMPANION_DIR}/yt-dlp
    DEPENDS ${_ytdlp_src} VERBATIM)
  add_custom_target(marqen_companions ALL DEPENDS ${MARQEN_COMPANION_DIR}/yt-dlp)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/binaries/qjs)
  configure_file(${CMAKE_SOURCE_DIR}/binaries/qjs ${MARQEN_COMPANION_DIR}/qjs COPYONLY)
endif()
