# Widget extensions and the programs that load them.
#
# A program that loads widget extensions resolves every kit symbol an extension uses from its own
# copy: it exports its symbols and carries the whole of the modules an extension may call, not
# only the parts the program itself uses. Extensions link no kit of their own.
set(KIT_WIDGET_EXTENSION_API_MODULES kit_widgets kit_declarative kit_intents kit_ui kit_graphics kit_foundation)
function(kit_widget_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(_whole)
  foreach(m IN LISTS KIT_WIDGET_EXTENSION_API_MODULES)
    get_target_property(_type ${m} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      list(APPEND _whole $<TARGET_FILE:${m}>)
    endif()
  endforeach()
  # As link options the archives come before the program's own objects and libraries, so every
  # member is in before anything else is resolved and none is pulled in twice.
  list(JOIN _whole " " _whole_text)
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${_whole_text} -Wl,--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${KIT_WIDGET_EXTENSION_API_MODULES})
endfunction()

# kit_widget_extension(TARGET SOURCES ...): a widget extension, a loadable module whose only
# exported symbol is its entry point.
function(kit_widget_extension target)
  cmake_parse_arguments(E "" "" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${E_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  foreach(m IN LISTS KIT_WIDGET_EXTENSION_API_MODULES)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${m},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  # Not even the standard library's shared typeinfo leaves the module: the entry point is all.
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${_script} "{ global: kit_widget_extension_main; local: *; };\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_script})
endfunction()
