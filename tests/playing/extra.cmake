# The end-to-end tests export designs into the real plug-in library and play them with the
# command-line host.
ks_test_depends(test_${name} kestrune kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
# The random player plays exported plug-ins in the test command (a bounded number of runs: fewer under
# the address sanitizer, where each costs several times more).
ks_test_depends(test_${name} ks_random_player)
if(KS_SANITIZE STREQUAL "address")
  set(KS_RANDOM_PLAYER_RUNS 260)
else()
  set(KS_RANDOM_PLAYER_RUNS 1300)
endif()
target_compile_definitions(test_${name} PRIVATE
  KS_RANDOM_PLAYER_PATH="$<TARGET_FILE:ks_random_player>"
  KS_RANDOM_PLAYER_RUNS=${KS_RANDOM_PLAYER_RUNS})
