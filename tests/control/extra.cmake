# The program the "OS Command" tests start for real: it writes its arguments and the descriptors it
# was started with into a file in its working folder. Its source is not part of the test program.
get_target_property(ks_control_test_sources test_${name} SOURCES)
list(FILTER ks_control_test_sources EXCLUDE REGEX "/control/marker/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_control_test_sources})

add_executable(ks_command_marker ${dir}/marker/CommandMarker.cpp)
ks_test_depends(test_${name} ks_command_marker)
target_compile_definitions(test_${name} PRIVATE KS_COMMAND_MARKER_PATH="$<TARGET_FILE:ks_command_marker>")
