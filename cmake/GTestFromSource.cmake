# GoogleTest built from Debian's sources (package googletest) as part of this build.
# A cross build needs it: no GoogleTest package exists for the target system, and the
# sources compile with whatever toolchain the build uses. Gives GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main, like find_package(GTest).
set(QUARNEL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QUARNEL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest not found: no package for the target and no sources in "
                      "${QUARNEL_GTEST_SOURCE_DIR} (install Debian's googletest package)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM keeps GoogleTest's headers out of our warning flags, as an installed package's are.
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
  add_subdirectory(${QUARNEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  add_subdirectory(${QUARNEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
