# The example tests also play the example through the real plug-in library with the command-line host.
add_dependencies(test_${name} kestrune kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
