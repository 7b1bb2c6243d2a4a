# The end-to-end tests export designs into the real plug-in library and play them with the
# command-line host.
ks_test_depends(test_${name} kestrune kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
