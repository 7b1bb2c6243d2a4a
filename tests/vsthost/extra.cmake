# The hosting test plug-in (tests/vsthost/plugin/HostingTestControl.h) and its variants: libraries of
# their own, built on the project's VST 2 declarations. Any test program may use them: depend on the
# target and pass $<TARGET_FILE:...> to the test.
get_target_property(ks_vsthost_test_sources test_${name} SOURCES)
list(FILTER ks_vsthost_test_sources EXCLUDE REGEX "/vsthost/plugin/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_vsthost_test_sources})

find_package(X11 REQUIRED)
# One build of the test plug-in, the library `target`, exporting only its entries and its control;
# its editor makes an X11 window when asked to (KS_HOSTING_TEST_EDITOR=x11).
function(ks_add_hosting_plugin target)
  add_library(${target} MODULE ${dir}/plugin/HostingTestPlugin.cpp)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${dir}/plugin/hosting-exports.map)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -Wl,--version-script=${dir}/plugin/hosting-exports.map -Wl,-Bsymbolic)
  target_link_libraries(${target} PRIVATE X11::X11)
endfunction()

# In the order of KS_HOSTING_VARIANT: both entries, none, null, bad magic, only "VSTPluginMain".
set(ks_hosting_targets ks_hosting_testplugin ks_hosting_testplugin_noentry ks_hosting_testplugin_null
    ks_hosting_testplugin_badmagic ks_hosting_testplugin_pluginmain)
set(ks_hosting_variant_number 0)
foreach(target ${ks_hosting_targets})
  ks_add_hosting_plugin(${target})
  target_compile_definitions(${target} PRIVATE KS_HOSTING_VARIANT=${ks_hosting_variant_number})
  if(target STREQUAL "ks_hosting_testplugin") # the concurrency suite loads it
    ks_test_depends(test_${name} ${target} THREADS)
  else()
    ks_test_depends(test_${name} ${target})
  endif()
  math(EXPR ks_hosting_variant_number "${ks_hosting_variant_number} + 1")
endforeach()

# Another build of the plug-in that plays louder (gain 5 instead of 2): a reload is heard.
ks_add_hosting_plugin(ks_hosting_testplugin_loud)
target_compile_definitions(ks_hosting_testplugin_loud PRIVATE KS_HOSTING_VARIANT=0 KS_HOSTING_GAIN=5)
ks_test_depends(test_${name} ks_hosting_testplugin_loud)

# Builds that find their level where plug-ins find what ships beside them: one links a library of its
# own through its run path, which is "$ORIGIN" alone (the two files copied elsewhere find each other
# there, and only there), one reads a file beside its own library, found with dladdr.
add_library(ks_hosting_origin_gain SHARED ${dir}/plugin/HostingOriginGain.cpp)
set_target_properties(ks_hosting_origin_gain PROPERTIES CXX_VISIBILITY_PRESET hidden)
ks_add_hosting_plugin(ks_hosting_testplugin_origin)
target_compile_definitions(ks_hosting_testplugin_origin PRIVATE KS_HOSTING_ORIGIN=1)
target_link_libraries(ks_hosting_testplugin_origin PRIVATE ks_hosting_origin_gain)
# Both are built into one folder: the run path CMake gives the plug-in is "$ORIGIN".
set_target_properties(ks_hosting_testplugin_origin PROPERTIES BUILD_RPATH_USE_ORIGIN ON)
# Another build of that library, giving 4: renamed over it with a new build of the plug-in.
add_library(ks_hosting_origin_gain_loud SHARED ${dir}/plugin/HostingOriginGain.cpp)
set_target_properties(ks_hosting_origin_gain_loud PROPERTIES CXX_VISIBILITY_PRESET hidden)
target_compile_definitions(ks_hosting_origin_gain_loud PRIVATE KS_HOSTING_ORIGIN_LEVEL=4)
ks_add_hosting_plugin(ks_hosting_testplugin_data)
target_compile_definitions(ks_hosting_testplugin_data PRIVATE KS_HOSTING_DATA=1)
ks_test_depends(test_${name} ks_hosting_origin_gain ks_hosting_origin_gain_loud ks_hosting_testplugin_origin
  ks_hosting_testplugin_data)
# A build a test in another process steers through files beside it: its channels and level, and a
# block that stalls.
ks_add_hosting_plugin(ks_hosting_testplugin_steered)
target_compile_definitions(ks_hosting_testplugin_steered PRIVATE KS_HOSTING_STEERED=1)
ks_test_depends(test_${name} ks_hosting_testplugin_steered)

target_compile_definitions(test_${name} PRIVATE
  KS_HOSTING_PLUGIN_ORIGIN="$<TARGET_FILE:ks_hosting_testplugin_origin>"
  KS_HOSTING_ORIGIN_GAIN="$<TARGET_FILE:ks_hosting_origin_gain>"
  KS_HOSTING_ORIGIN_GAIN_LOUD="$<TARGET_FILE:ks_hosting_origin_gain_loud>"
  KS_HOSTING_PLUGIN_DATA="$<TARGET_FILE:ks_hosting_testplugin_data>"
  KS_HOSTING_PLUGIN_STEERED="$<TARGET_FILE:ks_hosting_testplugin_steered>"
  KS_HOSTING_PLUGIN_LOUD="$<TARGET_FILE:ks_hosting_testplugin_loud>"
  KS_HOSTING_PLUGIN="$<TARGET_FILE:ks_hosting_testplugin>"
  KS_HOSTING_PLUGIN_NOENTRY="$<TARGET_FILE:ks_hosting_testplugin_noentry>"
  KS_HOSTING_PLUGIN_NULL="$<TARGET_FILE:ks_hosting_testplugin_null>"
  KS_HOSTING_PLUGIN_BADMAGIC="$<TARGET_FILE:ks_hosting_testplugin_badmagic>"
  KS_HOSTING_PLUGIN_PLUGINMAIN="$<TARGET_FILE:ks_hosting_testplugin_pluginmain>")

# Designs with hosted plug-ins are played by the command-line host on the plug-in library (a
# concurrency suite too: the hosted plug-in's own thread asking while the host plays).
ks_test_depends(test_${name} kestrune kshost THREADS)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>")

# The reload test exports its design into the plug-in library, as a user does.
ks_test_depends(test_${name} ksexport THREADS)
target_compile_definitions(test_${name} PRIVATE KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
