# The GUI demo is run by the tests of this folder.
add_dependencies(test_${name} gui_demo)
target_compile_definitions(test_${name} PRIVATE KS_GUI_DEMO_PATH="$<TARGET_FILE:gui_demo>")
