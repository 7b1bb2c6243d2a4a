# The echo plug-in: a small VST 2 effect built the way the real plug-in is built (hidden
# visibility, only the two entries exported), driven through the command-line host by the tests
# of this folder. Its source is not part of the test program.
get_target_property(ks_hostio_test_sources test_${name} SOURCES)
list(FILTER ks_hostio_test_sources EXCLUDE REGEX "/hostio/plugin/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_hostio_test_sources})

add_library(ks_hostio_echoplugin MODULE
  ${dir}/plugin/EchoPlugin.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/AudioEffect.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/AudioEffectX.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/HostCallQueue.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/GuiContext.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/LibraryStatic.cpp)
set_target_properties(ks_hostio_echoplugin PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/vst2/plugin-exports.map)
target_include_directories(ks_hostio_echoplugin PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(ks_hostio_echoplugin PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/platform/vst2/plugin-exports.map -Wl,-Bsymbolic)

add_dependencies(test_${name} ks_hostio_echoplugin kshost)
target_compile_definitions(test_${name} PRIVATE
  KS_ECHO_PLUGIN_PATH="$<TARGET_FILE:ks_hostio_echoplugin>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>")
