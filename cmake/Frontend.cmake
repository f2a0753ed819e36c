# The page: Vite builds frontend/ into dist/ of the build folder and the embedder turns the three
# files into the AssetStore compiled into the executable. Any change under frontend/ rebuilds both.
find_program(NPM_EXECUTABLE npm REQUIRED)

add_executable(marqen_embed tools/embed_assets.cpp)
target_link_libraries(marqen_embed PRIVATE marqen::brotlienc marqen::crypto)
target_compile_features(marqen_embed PRIVATE cxx_std_23)

file(GLOB_RECURSE MARQEN_FRONTEND_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/frontend/src/*
  ${CMAKE_SOURCE_DIR}/frontend/public/*)
list(APPEND MARQEN_FRONTEND_INPUTS
  ${CMAKE_SOURCE_DIR}/frontend/index.html
  ${CMAKE_SOURCE_DIR}/frontend/package.json
  ${CMAKE_SOURCE_DIR}/frontend/package-lock.json
  ${CMAKE_SOURCE_DIR}/frontend/vite.config.ts
  ${CMAKE_SOURCE_DIR}/frontend/tsconfig.json)

# The page's addresses come from the same cache variables as the core's, so one setting changes
# both (vite.config.ts checks that the terms page lies under the prefix). They reach Vite
# through its environment; the settings file below is rewritten only when a value changes, and
# that rebuilds the page.
if(MARQEN_TERMS_URL)
  set(MARQEN_PAGE_TERMS_URL "${MARQEN_TERMS_URL}")
else()
  set(MARQEN_PAGE_TERMS_URL "${MARQEN_SITE_PREFIX}terms")
endif()
set(MARQEN_PAGE_SETTINGS ${CMAKE_BINARY_DIR}/frontend-settings.txt)
file(CONFIGURE OUTPUT ${MARQEN_PAGE_SETTINGS}
  CONTENT "MARQEN_SITE_PREFIX=${MARQEN_SITE_PREFIX}\nMARQEN_TERMS_URL=${MARQEN_PAGE_TERMS_URL}\n" @ONLY)

# Each build folder has a page of its own: two builds with different settings never embed each
# other's.
set(MARQEN_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(MARQEN_DIST_STAMP ${CMAKE_BINARY_DIR}/frontend.stamp)
add_custom_command(OUTPUT ${MARQEN_DIST_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env
    MARQEN_SITE_PREFIX=${MARQEN_SITE_PREFIX} MARQEN_TERMS_URL=${MARQEN_PAGE_TERMS_URL}
    ${NPM_EXECUTABLE} run --silent build -- --outDir ${MARQEN_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${MARQEN_DIST_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend
  DEPENDS ${MARQEN_FRONTEND_INPUTS} ${MARQEN_PAGE_SETTINGS}
  COMMENT "Building the page with Vite"
  VERBATIM)

set(MARQEN_ASSETS_CPP ${MARQEN_GENERATED_DIR}/asset_store.cpp)
add_custom_command(OUTPUT ${MARQEN_ASSETS_CPP}
  COMMAND marqen_embed assets ${MARQEN_DIST_DIR} ${MARQEN_ASSETS_CPP}
  DEPENDS marqen_embed ${MARQEN_DIST_STAMP}
  COMMENT "Embedding the page"
  VERBATIM)
add_library(marqen_assets STATIC ${MARQEN_ASSETS_CPP})
target_link_libraries(marqen_assets PUBLIC marqen_shell)

# Scripts the shell injects into the page are real .js files, embedded as text.
file(GLOB MARQEN_SHELL_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.js)
set(MARQEN_SHELL_SCRIPT_SOURCES)
foreach(js ${MARQEN_SHELL_SCRIPTS})
  get_filename_component(name ${js} NAME_WE)
  set(out ${MARQEN_GENERATED_DIR}/script_${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND marqen_embed text ${name} ${js} ${out}
    DEPENDS marqen_embed ${js}
    VERBATIM)
  list(APPEND MARQEN_SHELL_SCRIPT_SOURCES ${out})
endforeach()
