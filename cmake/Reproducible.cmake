# The same sources give the same binaries wherever they are built, with or without the
# compiler cache: no clone's place and no build folder reaches a binary (file names in
# assertions and debug information, and with them the GNU build ID, which hashes the
# debug information), and a Windows executable carries no link time (the packaging
# stamps the commit's time instead).
#
# The paths are written as the compiler cache hands them to the compiler when the clone
# lies below its base folder (scripts/ccache-env.sh): relative to the build folder, where
# Ninja runs every compile. A build without the cache, or with the clone elsewhere, maps
# its absolute paths to the same text: the sources' to the way from the build folder to
# them ("../tools/CommandLine.cpp"), the build folder's own files to their place in it
# ("generated/quarnel/Version.h"), the build folder itself to ".".
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  file(RELATIVE_PATH quarnel_sources_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" quarnel_sources_from_build "${quarnel_sources_from_build}")
  if(quarnel_sources_from_build STREQUAL "")
    set(quarnel_sources_from_build .)
  endif()
  # The compiler takes the last map that matches: the build folder's after the sources',
  # since a build folder inside the clone matches both, and its files' ("folder/") after
  # the folder's own, which the compile's working folder matches.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${quarnel_sources_from_build}>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
