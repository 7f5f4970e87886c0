# The hardening that Debian builds its own packages with, for the optimised Linux builds
# that are packaged: checked string and memory calls, stack protection, and relocations
# made read-only before the program runs. Left out of the sanitizer builds, whose
# runtimes do their own checking, and of Windows builds.
if(NOT WIN32 AND QUARNEL_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:RelWithDebInfo,Release,MinSizeRel>>:-D_FORTIFY_SOURCE=2>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
