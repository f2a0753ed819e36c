# The page: Vite builds frontend/ into dist/ and the embedder turns the three files into the
# AssetStore compiled into the executable. Any change under frontend/ rebuilds both.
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

set(MARQEN_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(MARQEN_DIST_STAMP ${CMAKE_BINARY_DIR}/frontend.stamp)
add_custom_command(OUTPUT ${MARQEN_DIST_STAMP}
  COMMAND ${NPM_EXECUTABLE} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${MARQEN_DIST_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend
  DEPENDS ${MARQEN_FRONTEND_INPUTS}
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
