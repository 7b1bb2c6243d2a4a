# The module-library tests load fixture module libraries built by ks_add_module_library, and embed
# some in a design exported into the real plug-in library. The fixtures' sources are not part of
# the test program.
include(${CMAKE_SOURCE_DIR}/cmake/ModuleLibrary.cmake)

get_target_property(ks_modulelibs_sources test_${name} SOURCES)
list(FILTER ks_modulelibs_sources EXCLUDE REGEX "/modulelibs/fixtures/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_modulelibs_sources})

set(ks_fixtures ${dir}/fixtures)
ks_add_module_library(ks_fixture_gain_dsp FILE gain.ksm SOURCES ${ks_fixtures}/Gain.cpp
                      XML ${ks_fixtures}/gain-dsp.xml)
ks_add_module_library(ks_fixture_gain_gui FILE gain.ksp SOURCES ${ks_fixtures}/Plain.cpp
                      XML ${ks_fixtures}/gain-gui.xml)
ks_add_module_library(ks_fixture_probe FILE probe.ksm SOURCES ${ks_fixtures}/HostProbe.cpp
                      XML ${ks_fixtures}/probe.xml)
ks_add_module_library(ks_fixture_voicemute FILE voicemute.ksm SOURCES ${ks_fixtures}/VoiceMute.cpp
                      XML ${ks_fixtures}/voicemute.xml)
ks_add_module_library(ks_fixture_voicemute_param FILE voicemuteparam.ksm SOURCES ${ks_fixtures}/VoiceMute.cpp
                      XML ${ks_fixtures}/voicemute-param.xml)
target_compile_definitions(ks_fixture_voicemute_param PRIVATE KS_FIXTURE_NOTES_MUTE_ENABLE=1)
ks_add_module_library(ks_fixture_two FILE two.ksm SOURCES ${ks_fixtures}/Plain.cpp XML ${ks_fixtures}/two.xml)
ks_add_module_library(ks_fixture_noxml FILE noxml.ksm SOURCES ${ks_fixtures}/Plain.cpp)
ks_add_module_library(ks_fixture_broken FILE broken.ksm SOURCES ${ks_fixtures}/Plain.cpp
                      XML ${ks_fixtures}/broken.xml)
ks_add_module_library(ks_fixture_entry_names FILE libentrynames.so NO_KIT SOURCES ${ks_fixtures}/EntryNames.cpp
                      EXPORTS MP_GetFactory getModuleProperties makeModule ksEntryNamesMarker)
ks_add_module_library(ks_fixture_nothing FILE nothing.ksm NO_KIT SOURCES ${ks_fixtures}/Nothing.cpp
                      LINK ks_fixture_entry_names)

# Module GUIs of both kinds: a library that needs cairo and Xlib only.
ks_add_module_library(ks_fixture_gui FILE gui.ksp SOURCES ${ks_fixtures}/GuiModules.cpp
                      XML ${ks_fixtures}/gui.xml LINK PkgConfig::CAIRO ${X11_LIBRARIES})

add_dependencies(test_${name} ks_fixture_gui ks_fixture_gain_dsp ks_fixture_gain_gui ks_fixture_probe ks_fixture_voicemute
                 ks_fixture_voicemute_param
                 ks_fixture_two ks_fixture_noxml ks_fixture_broken ks_fixture_nothing kestrune kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_MODULE_LIBRARY_DIR="${KS_MODULE_LIBRARY_DIR}"
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")

# Modules of the two older interfaces: one source, four libraries that differ in their exports (the
# GUI part paints with cairo).
set(ks_older ${ks_fixtures}/OlderModules.cpp)
ks_add_module_library(ks_fixture_sdk2 FILE sdk2.ksm SOURCES ${ks_older}
                      EXPORTS getModuleProperties makeModule ksFixtureProbe
                      LINK PkgConfig::CAIRO)
ks_add_module_library(ks_fixture_main FILE main.ksm SOURCES ${ks_older}
                      EXPORTS main ksMainHold ksMainHoldState ksFixtureProbe
                      LINK PkgConfig::CAIRO)
ks_add_module_library(ks_fixture_both FILE both.ksm SOURCES ${ks_older} EXPORTS makeModule main ksFixtureProbe
                      LINK PkgConfig::CAIRO)
ks_add_module_library(ks_fixture_neither FILE neither.ksm SOURCES ${ks_older} EXPORTS ksFixtureProbe
                      LINK PkgConfig::CAIRO)
add_dependencies(test_${name} ks_fixture_sdk2 ks_fixture_main ks_fixture_both ks_fixture_neither)
