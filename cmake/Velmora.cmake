# Shared build helpers: warnings for our own code, kit modules and test executables.

set(VELMORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)

# OpenCV's Debian split packages ship no CMake or pkg-config files.
set(VELMORA_OPENCV_INCLUDE /usr/include/opencv4)

# velmora_kit_module(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(velmora_kit_module name)
  cmake_parse_arguments(K "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(kit_${name} STATIC ${K_SOURCES})
  target_include_directories(kit_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(kit_${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(kit_${name} PUBLIC ${K_PUBLIC_LIBS} PRIVATE ${K_PRIVATE_LIBS})
  set_target_properties(kit_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# velmora_test(NAME SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${T_LABELS}")
endfunction()
