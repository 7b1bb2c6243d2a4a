# Module libraries for tests: small shared objects built the way a module library ships.
#
#   ks_add_module_library(<target> FILE <name.ksm|name.ksp|...>
#                         SOURCES <source>...
#                         [XML <file>]            module XML, added as resource "GMPXML"/1
#                         [EXPORTS <symbol>...]   entry points left visible (default: those of the kit)
#                         [LINK <target>...]      libraries it depends on
#                         [NO_KIT])               leave out the fixture kit (tests/support/modules)
#
# The library is compiled with hidden visibility, links with a version script that exports only the
# EXPORTS (nothing at all when the list is empty and NO_KIT is given) and with -Bsymbolic, so its own
# calls stay inside it. Unless NO_KIT is given it holds the fixture kit: reference-counted objects, a
# factory of modules by id, "MP_GetFactory" and the test-only "ksFixtureProbe". After each link the
# XML is put into the library with `ksexport --resource GMPXML 1`. The file lands in
# ${CMAKE_BINARY_DIR}/module-libraries/ ($<TARGET_FILE:<target>> names it).

set(KS_MODULE_LIBRARY_DIR ${CMAKE_BINARY_DIR}/module-libraries)

function(ks_add_module_library target)
  cmake_parse_arguments(ARG "NO_KIT" "FILE;XML" "SOURCES;EXPORTS;LINK" ${ARGN})
  if(NOT ARG_FILE)
    message(FATAL_ERROR "ks_add_module_library(${target}): FILE is required")
  endif()
  if(NOT ARG_NO_KIT AND NOT TARGET ks_module_kit)
    add_library(ks_module_kit OBJECT ${CMAKE_SOURCE_DIR}/tests/support/modules/ModuleKit.cpp)
    target_include_directories(ks_module_kit PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  endif()

  string(REGEX MATCH "\\.[^.]*$" suffix ${ARG_FILE})
  string(REGEX REPLACE "\\.[^.]*$" "" stem ${ARG_FILE})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${stem}
    SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${KS_MODULE_LIBRARY_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  set(exports ${ARG_EXPORTS})
  if(NOT ARG_NO_KIT)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:ks_module_kit>)
    if(NOT exports)
      set(exports MP_GetFactory ksFixtureProbe)
    endif()
  endif()
  if(ARG_LINK)
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
  endif()

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(text "{\n")
  if(exports)
    string(APPEND text "  global:\n")
    foreach(symbol ${exports})
      string(APPEND text "    ${symbol};\n")
    endforeach()
  endif()
  string(APPEND text "  local:\n    *;\n};\n")
  file(WRITE ${map} "${text}")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,-Bsymbolic)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})

  if(ARG_XML)
    # A changed XML relinks the library, which puts the new XML in.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_XML})
    add_dependencies(${target} ksexport)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND $<TARGET_FILE:ksexport> --resource GMPXML 1 ${ARG_XML} $<TARGET_FILE:${target}>
              $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
