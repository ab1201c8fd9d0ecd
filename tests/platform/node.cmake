# The node tests' second process (node_peer) and its wiring into the integration test.
add_executable(node_peer ${CMAKE_CURRENT_SOURCE_DIR}/node_peer.cpp)
target_link_libraries(node_peer PRIVATE hux_obj pyx_common Threads::Threads)
set_target_properties(node_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
if(TARGET platform_itest_node)
  target_compile_definitions(platform_itest_node PRIVATE NODE_PEER_PATH="$<TARGET_FILE:node_peer>")
  add_dependencies(platform_itest_node node_peer)
endif()
