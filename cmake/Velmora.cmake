# Shared build helpers: warnings for our own code, kit modules and test executables.

set(VELMORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
# A warning in our own code stops the build. Third-party headers come in as system headers
# (imported targets, or SYSTEM include folders), so their warnings are not ours to stop at; turn
# this off only to try a compiler newer than the one the project is built with.
option(VELMORA_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" ON)
if(VELMORA_WARNINGS_AS_ERRORS)
  list(APPEND VELMORA_WARNINGS -Werror)
endif()

# velmora_kit_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(velmora_kit_module name)
  cmake_parse_arguments(K "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(kit_${name} STATIC ${K_SOURCES})
  target_include_directories(kit_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(kit_${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(kit_${name} PUBLIC ${K_PUBLIC_LIBS} PRIVATE ${K_PRIVATE_LIBS})
  set_target_properties(kit_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# velmora_test(NAME SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable registered with
# CTest. With the label "pipeline" it is also built by the target pipeline_tests (the tests the
# thread-sanitised build runs). Tests find the resources as the program does (share/velmora).
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(${name} velmora_resources)
  if("pipeline" IN_LIST T_LABELS)
    add_dependencies(pipeline_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
