# Shared settings and the few helpers every folder uses.

add_library(pyx_common INTERFACE)
target_compile_features(pyx_common INTERFACE cxx_std_17)
target_compile_options(pyx_common INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(PYX_WERROR)
  target_compile_options(pyx_common INTERFACE -Werror)
endif()
set(PYX_TIMEOUT_FACTOR 1)
if(PYX_SANITIZER STREQUAL "address")
  target_compile_options(pyx_common INTERFACE -fsanitize=address -fno-omit-frame-pointer)
  target_link_options(pyx_common INTERFACE -fsanitize=address)
  set(PYX_TIMEOUT_FACTOR 2)
elseif(PYX_SANITIZER STREQUAL "undefined")
  target_compile_options(pyx_common INTERFACE -fsanitize=undefined -fno-sanitize-recover=undefined)
  target_link_options(pyx_common INTERFACE -fsanitize=undefined)
  set(PYX_TIMEOUT_FACTOR 2)
elseif(PYX_SANITIZER STREQUAL "thread")
  target_compile_options(pyx_common INTERFACE -fsanitize=thread)
  target_link_options(pyx_common INTERFACE -fsanitize=thread)
  set(PYX_TIMEOUT_FACTOR 2)
endif()

# pyx_add_test(<name> SOURCES a.cpp ... [LIBS ...] [LABELS unit|integration|gui|slow] [TIMEOUT s])
# One GoogleTest executable; every test case is registered with ctest and runs in a
# process of its own. The program knows the source and build folders (PYX_SOURCE_DIR,
# PYX_BINARY_DIR in its environment) and runs Qt offscreen.
function(pyx_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR timeout "${T_TIMEOUT} * ${PYX_TIMEOUT_FACTOR}")
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp)
  target_compile_definitions(${name} PRIVATE
    PYX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PYX_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main pyx_common Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout})
endfunction()

# pyx_add_fuzz(<name> SOURCES a.cpp ... [LIBS ...] CORPUS dir)
# With PYX_FUZZ (clang) a libFuzzer binary; otherwise a replay binary that feeds
# every file of the seed corpus to the target, registered as a test labelled "fuzz".
function(pyx_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(PYX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${name} ${F_SOURCES} ${PYX_FUZZ_REPLAY_MAIN})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS} pyx_common Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT PYX_FUZZ)
    add_test(NAME fuzz.${name} COMMAND ${name} ${F_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()
