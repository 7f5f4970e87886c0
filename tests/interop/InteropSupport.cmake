# The interop helpers (child processes, payloads, the image server, the relay) serve the
# interop tests and the loopback benchmarks alike; whichever folder comes first builds them.
if(NOT TARGET quarnel_interop_support)
  set(quarnel_interop_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(quarnel_interop_support STATIC
    ${quarnel_interop_dir}/ChildProcess.cpp
    ${quarnel_interop_dir}/Fetch.cpp
    ${quarnel_interop_dir}/Payloads.cpp
    ${quarnel_interop_dir}/ServedImage.cpp
    ${quarnel_interop_dir}/TftpClients.cpp
    ${quarnel_interop_dir}/UdpRelay.cpp
  )
  target_include_directories(quarnel_interop_support PUBLIC ${quarnel_interop_dir} ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarnel_interop_support PUBLIC quarnel_tftp quarnel_firmware quarnel_journal quarnel_platform ZLIB::ZLIB
                                                       Threads::Threads)
  quarnel_warnings(quarnel_interop_support)
endif()
