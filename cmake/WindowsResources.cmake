# The Windows files that name the release, configured into QUARNEL_GENERATED_DIR: the
# executables' names in the download, the loader's and quarnel-rom's manifests. Every
# resource script of the build finds them, and version/VersionInfo.rc, through the
# resource compiler's include path.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quarnel_bits_suffix 32)
else()
  set(quarnel_bits_suffix "")
endif()
set(QUARNEL_LOADER_FILE_NAME quarnel${quarnel_bits_suffix}.exe)
set(QUARNEL_ROM_FILE_NAME quarnel-rom${quarnel_bits_suffix}.exe)
configure_file(${PROJECT_SOURCE_DIR}/version/WindowsFiles.h.in ${QUARNEL_GENERATED_DIR}/quarnel/WindowsFiles.h @ONLY)

# Windows 7, 8, 8.1, and 10 and 11 (one id): each gets the behaviour written for it,
# not that of Vista, which the system assumes for a program that names no system.
set(QUARNEL_MANIFEST_COMPATIBILITY [=[  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <!-- Windows 7 -->
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <!-- Windows 8 -->
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <!-- Windows 8.1 -->
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <!-- Windows 10 and 11 -->
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>]=])
configure_file(${PROJECT_SOURCE_DIR}/app/win32/quarnel.manifest.in ${QUARNEL_GENERATED_DIR}/quarnel.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/tools/quarnel-rom.manifest.in ${QUARNEL_GENERATED_DIR}/quarnel-rom.manifest @ONLY)

add_compile_options("$<$<COMPILE_LANGUAGE:RC>:-I${PROJECT_SOURCE_DIR}>"
                    "$<$<COMPILE_LANGUAGE:RC>:-I${QUARNEL_GENERATED_DIR}>")
