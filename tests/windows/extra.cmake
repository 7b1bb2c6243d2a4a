# The window demo is run by the tests of this folder.
ks_test_depends(test_${name} win_demo)
target_compile_definitions(test_${name} PRIVATE KS_WIN_DEMO_PATH="$<TARGET_FILE:win_demo>")
