# The command-line tools as a user meets them: their usage, the exporter's refusals and the
# command-line host's output, through the real plug-in library; and the main job's script over them.
ks_test_depends(test_${name} kestrune kshost ksexport ksexample ksdesign engine_demo win_demo gui_demo)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_TOOLS_DIR="$<TARGET_FILE_DIR:kshost>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>"
  KS_KSEXAMPLE_PATH="$<TARGET_FILE:ksexample>"
  KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The command-line host's script reader, tested as a library.
set(ks_tools_host_scripts ${CMAKE_SOURCE_DIR}/tools/kshost/HostScripts.cpp ${CMAKE_SOURCE_DIR}/tools/kshost/HostText.cpp)
target_sources(test_${name} PRIVATE ${ks_tools_host_scripts})
set_source_files_properties(${ks_tools_host_scripts} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
