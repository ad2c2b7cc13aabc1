# Page-side bundles made with esbuild (an npm package pinned in package-lock.json and installed by
# scripts/setup with `npm ci`).
#
# keyloft_esbuild_bundle(OUTPUT <file> ENTRY <file> [FORMAT iife|esm] [DEPENDS <files...>] [ARGS <esbuild options...>])
# Bundles ENTRY and everything it imports into one self-contained file; a syntax error or an
# unresolved import fails the build.
find_program(KEYLOFT_NODE NAMES node nodejs REQUIRED)
set(KEYLOFT_ESBUILD ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)
if(NOT EXISTS ${KEYLOFT_ESBUILD})
  message(FATAL_ERROR "esbuild is not installed: run scripts/setup (it runs `npm ci` from package-lock.json)")
endif()

function(keyloft_esbuild_bundle)
  cmake_parse_arguments(ARG "" "OUTPUT;ENTRY;FORMAT" "DEPENDS;ARGS" ${ARGN})
  if(NOT ARG_FORMAT)
    set(ARG_FORMAT iife)
  endif()
  get_filename_component(name ${ARG_OUTPUT} NAME)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${KEYLOFT_ESBUILD} ${ARG_ENTRY} --bundle --format=${ARG_FORMAT}
            --platform=browser --target=es2022 --charset=utf8 --legal-comments=none --log-level=warning
            --outfile=${ARG_OUTPUT} ${ARG_ARGS}
    DEPENDS ${ARG_ENTRY} ${ARG_DEPENDS} ${KEYLOFT_ESBUILD} ${CMAKE_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Bundling ${name}"
    VERBATIM)
endfunction()
