# The same sources give the same binaries wherever they are built: no clone's place and
# no build folder reaches a binary (file names in assertions and debug information, and
# with them the GNU build ID, which hashes the debug information), and a Windows
# executable carries no link time (the packaging stamps the commit's time instead).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The build folder after the sources, so that a build folder inside the clone is named
  # by its own map: the compiler takes the last map that matches.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
