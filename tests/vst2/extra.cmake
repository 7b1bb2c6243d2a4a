# The test plug-in: a small VST 2 library built from the plug-in base classes the way the real
# plug-in is built (hidden visibility, only the two entries exported, symbols bound inside the
# library). Its source is not part of the test program.
get_target_property(ks_vst2_test_sources test_${name} SOURCES)
list(FILTER ks_vst2_test_sources EXCLUDE REGEX "/vst2/plugin/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_vst2_test_sources})

add_library(ks_vst2_testplugin MODULE
  ${dir}/plugin/TestPlugin.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/AudioEffect.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/AudioEffectX.cpp
  ${CMAKE_SOURCE_DIR}/platform/vst2/HostCallQueue.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/GuiContext.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/LibraryStatic.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/KsResources.cpp
  ${CMAKE_SOURCE_DIR}/platform/sys/Path.cpp)
set_target_properties(ks_vst2_testplugin PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/vst2/plugin-exports.map)
target_include_directories(ks_vst2_testplugin PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(ks_vst2_testplugin PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/platform/vst2/plugin-exports.map -Wl,-Bsymbolic)
target_link_libraries(ks_vst2_testplugin PRIVATE ${CMAKE_DL_LIBS})

ks_test_depends(test_${name} ks_vst2_testplugin kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_TEST_PLUGIN_PATH="$<TARGET_FILE:ks_vst2_testplugin>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
