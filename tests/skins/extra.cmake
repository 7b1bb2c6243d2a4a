# The design tool prints the skins a design carries.
add_dependencies(test_${name} ksdesign)
target_compile_definitions(test_${name} PRIVATE KS_KSDESIGN_PATH="$<TARGET_FILE:ksdesign>")
