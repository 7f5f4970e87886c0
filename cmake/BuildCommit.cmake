# Run at build time (cmake -P): writes OUTPUT from TEMPLATE with QUARNEL_BUILD_COMMIT set
# to the checkout's commit, leaving the file untouched when it would not change.
# QUARNEL_BUILD_COMMIT in the environment wins (a build from an exported tree that knows
# its commit); sources without .git and without it say "unknown".
if(DEFINED ENV{QUARNEL_BUILD_COMMIT} AND NOT "$ENV{QUARNEL_BUILD_COMMIT}" STREQUAL "")
  set(QUARNEL_BUILD_COMMIT "$ENV{QUARNEL_BUILD_COMMIT}")
else()
  set(QUARNEL_BUILD_COMMIT unknown)
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
      OUTPUT_VARIABLE described RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND NOT described STREQUAL "")
      set(QUARNEL_BUILD_COMMIT "${described}")
    endif()
  endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT}.new @ONLY)
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
