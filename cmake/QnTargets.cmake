# Common compile settings for every target of the project.
option(QN_WERROR "Treat warnings as errors" OFF)
set(QN_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined | thread)")
option(QN_FUZZ "Build libFuzzer targets (clang only)" OFF)

if(QN_SANITIZE)
  add_compile_options(-fsanitize=${QN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # Driver classes are built without RTTI, which the vptr check needs.
  if(QN_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
  endif()
  add_link_options(-fsanitize=${QN_SANITIZE})
endif()

# The fuzz build instruments every target, not only the harnesses: libFuzzer's coverage comes from
# the code under test.
if(QN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(QN_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align -Wimplicit-fallthrough
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QN_WARNINGS -Wshadow=local)
else()
  # The kernel's structures nest anonymous unions and structs; that is their layout.
  list(APPEND QN_WARNINGS -Wshadow-uncaptured-local -Wno-nested-anon-types -Wno-gnu-anonymous-struct)
endif()
if(QN_WERROR)
  list(APPEND QN_WARNINGS -Werror)
endif()

# Any target of the project.
function(qn_target target)
  target_compile_options(${target} PRIVATE ${QN_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Code that follows kernel discipline: no exceptions, no RTTI.
function(qn_kernel_target target)
  qn_target(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# A GoogleTest executable registered with CTest: qn_test(<target> [LABEL <label>] <sources>).
# The label "concurrency" marks the binaries whose tests run several threads of the driver, the
# platform or the model against each other: CI runs those under ThreadSanitizer.
function(qn_test target)
  cmake_parse_arguments(ARG "" "LABEL" "" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  qn_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_LABEL)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL})
    if(ARG_LABEL STREQUAL "concurrency")
      set_property(GLOBAL APPEND PROPERTY QN_CONCURRENCY_TESTS ${target})
    endif()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# A Google Benchmark executable (not run by CTest).
function(qn_bench target)
  add_executable(${target} ${ARGN})
  qn_target(${target})
  target_link_libraries(${target} PRIVATE benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A libFuzzer target. In the fuzz preset it is the fuzzer itself; in every other build the same
# harness is linked with a small driver that replays the corpus kept in fuzz/corpus/<target>,
# registered as the test <target>_corpus.
function(qn_fuzzer target)
  if(QN_FUZZ)
    add_executable(${target} ${ARGN})
    qn_target(${target})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # All fuzzers side by side in build/<preset>/fuzz, where scripts/fuzz.sh runs them.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    set_property(GLOBAL APPEND PROPERTY QN_FUZZERS ${target})
  else()
    add_executable(${target} ${ARGN} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    qn_target(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_test(NAME ${target}_corpus
             COMMAND ${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(${target}_corpus PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# Adds every direct subdirectory that has a CMakeLists.txt, in name order.
function(qn_add_subdirectories)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# One library of the driver: the sources of the calling folder, built with kernel discipline and
# linked to the driver libraries below it (DEPS) and to the platform. The link lists are also the
# layer table: scripts/check-layers.py holds every include of a folder to its own library and the
# libraries it links, directly or through others. A folder without sources is a header library.
function(qn_driver_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    qn_kernel_target(${target})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} qn_ks qn_kernel)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} qn_ks qn_kernel)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(JOIN "," deps ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QN_DRIVER_LAYERS "${target} ${folder} ${deps}")
endfunction()
