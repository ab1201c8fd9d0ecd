# Extra program of the debug shell's integration tests: a process that runs
# HuxInit with a telnet port (tests/platform/shell_peer.cpp). It links the
# shared libhux and exports its own test commands, as a real program would.
if(TARGET hux)
  add_executable(hux_shell_peer ${CMAKE_CURRENT_LIST_DIR}/shell_peer.cpp)
  target_link_libraries(hux_shell_peer PRIVATE hux pyx_common)
  set_target_properties(hux_shell_peer PROPERTIES
    ENABLE_EXPORTS ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET platform_itest_shell)
    add_dependencies(platform_itest_shell hux_shell_peer)
  endif()
endif()
