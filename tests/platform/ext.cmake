# Extra program of the task extension's shell test: a process that runs the platform and
# the extension with a telnet port (tests/platform/ext_peer.cpp), linked with the shared
# libhux as a real program would be, so the shell finds the extension's commands by name.
if(TARGET hux)
  add_executable(hux_ext_peer ${CMAKE_CURRENT_LIST_DIR}/ext_peer.cpp)
  target_link_libraries(hux_ext_peer PRIVATE hux pyx_common)
  set_target_properties(hux_ext_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET platform_itest_ext_shell)
    add_dependencies(platform_itest_ext_shell hux_ext_peer)
  endif()
endif()
