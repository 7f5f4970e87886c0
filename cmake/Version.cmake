# Everything that names the release comes from project(VERSION) and QUARNEL_PRERELEASE,
# set beside it in the top CMakeLists.txt:
#   QUARNEL_VERSION_TEXT           "0.33 alfa": the banner's, the programs' --version,
#                                  the Windows version resource's texts
#   QUARNEL_DEB_VERSION            "0.33~alpha": the Debian package's; "~" sorts below
#                                  the final "0.33", so that the release upgrades it
#   QUARNEL_VERSION_PATCH          the third number, 0 when project() gives two
#   QUARNEL_VERSION_QUAD           "0.33.0.0", as a Windows manifest writes a version
#   QUARNEL_VERSION_IS_PRERELEASE  1 for alpha, beta and rc, 0 for a release
# and QUARNEL_GENERATED_DIR, where the configured headers and Windows files go.
set(QUARNEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

if(PROJECT_VERSION_PATCH STREQUAL "")
  set(QUARNEL_VERSION_PATCH 0)
else()
  set(QUARNEL_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(QUARNEL_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${QUARNEL_VERSION_PATCH}.0)

if(QUARNEL_PRERELEASE STREQUAL "")
  set(QUARNEL_VERSION_TEXT ${PROJECT_VERSION})
  set(QUARNEL_DEB_VERSION ${PROJECT_VERSION})
  set(QUARNEL_VERSION_IS_PRERELEASE 0)
elseif(QUARNEL_PRERELEASE MATCHES "^(alpha|beta|rc[0-9]*)$")
  # The program has always spelt its alpha as its banner reads, "alfa".
  string(REPLACE alpha alfa shown_stage ${QUARNEL_PRERELEASE})
  set(QUARNEL_VERSION_TEXT "${PROJECT_VERSION} ${shown_stage}")
  set(QUARNEL_DEB_VERSION "${PROJECT_VERSION}~${QUARNEL_PRERELEASE}")
  set(QUARNEL_VERSION_IS_PRERELEASE 1)
else()
  message(FATAL_ERROR "QUARNEL_PRERELEASE is '${QUARNEL_PRERELEASE}': alpha, beta, rcN or empty")
endif()
message(STATUS "quarnel ${QUARNEL_VERSION_TEXT} (package ${QUARNEL_DEB_VERSION})")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
endif()
