# The X11 tests drive the display through XTest and run the window demo inside a window of theirs.
find_library(KS_XTST_LIBRARY Xtst REQUIRED)
target_link_libraries(test_${name} PRIVATE ${KS_XTST_LIBRARY})
add_dependencies(test_${name} win_demo)
target_compile_definitions(test_${name} PRIVATE KS_WIN_DEMO_PATH="$<TARGET_FILE:win_demo>")
# The window GUI of the fixture module library (built with the module-library tests).
add_dependencies(test_${name} ks_fixture_gui)
target_compile_definitions(test_${name} PRIVATE KS_MODULE_LIBRARY_DIR="${KS_MODULE_LIBRARY_DIR}")
# The command-line host shows exported plug-ins' editors on the tests' display.
add_dependencies(test_${name} kestrune kshost ksexport)
target_compile_definitions(test_${name} PRIVATE
  KS_PLUGIN_PATH="$<TARGET_FILE:kestrune>"
  KS_KSHOST_PATH="$<TARGET_FILE:kshost>"
  KS_KSEXPORT_PATH="$<TARGET_FILE:ksexport>")
# Hosted plug-ins on exported panels: the hosting test plug-in (tests/vsthost) with its X11 editor.
ks_test_depends(test_${name} ks_hosting_testplugin)
target_compile_definitions(test_${name} PRIVATE KS_HOSTING_PLUGIN="$<TARGET_FILE:ks_hosting_testplugin>")
# A host carrying two exported designs in one process (tests/x11/host): a program of its own, so that
# a crash or an exit of the host is what the test sees.
get_target_property(ks_x11_test_sources test_${name} SOURCES)
list(FILTER ks_x11_test_sources EXCLUDE REGEX "/x11/host/")
set_property(TARGET test_${name} PROPERTY SOURCES ${ks_x11_test_sources})
find_package(X11 REQUIRED)
add_executable(ks_x11_two_designs_host ${dir}/host/TwoDesignsHost.cpp)
target_include_directories(ks_x11_two_designs_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ks_x11_two_designs_host PRIVATE X11::X11 ${CMAKE_DL_LIBS})
add_dependencies(test_${name} ks_x11_two_designs_host)
target_compile_definitions(test_${name} PRIVATE KS_TWO_DESIGNS_HOST="$<TARGET_FILE:ks_x11_two_designs_host>")
# The leak checker's suppressions of the libraries that stay loaded (the test command's own).
target_compile_definitions(test_${name} PRIVATE KS_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions.txt")
# A host that locks each of two instances of one exported design on its own (tests/x11/host).
add_executable(ks_x11_instance_locks_host ${dir}/host/InstanceLocksHost.cpp)
target_include_directories(ks_x11_instance_locks_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ks_x11_instance_locks_host PRIVATE X11::X11 ${KS_XTST_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
add_dependencies(test_${name} ks_x11_instance_locks_host)
target_compile_definitions(test_${name} PRIVATE KS_INSTANCE_LOCKS_HOST="$<TARGET_FILE:ks_x11_instance_locks_host>")
# A host slow to answer while knobs move every block, on its GUI thread or under its lock (tests/x11/host).
add_executable(ks_x11_busy_host ${dir}/host/BusyHost.cpp)
target_include_directories(ks_x11_busy_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ks_x11_busy_host PRIVATE X11::X11 ${KS_XTST_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
add_dependencies(test_${name} ks_x11_busy_host)
target_compile_definitions(test_${name} PRIVATE KS_BUSY_HOST="$<TARGET_FILE:ks_x11_busy_host>")
# A host slow to answer while the user spins the wheel over a knob a controller moves (tests/x11/host).
add_executable(ks_x11_slow_host ${dir}/host/SlowHost.cpp)
target_include_directories(ks_x11_slow_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ks_x11_slow_host PRIVATE X11::X11 ${KS_XTST_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})
add_dependencies(test_${name} ks_x11_slow_host)
target_compile_definitions(test_${name} PRIVATE KS_SLOW_HOST="$<TARGET_FILE:ks_x11_slow_host>")
# Its tests wait on a desktop's real time (rests of the hand, repeat delays, slow hosts), not on the
# processor: its long suites run in parts, side by side where the machine has the cores.
set(ks_tests_per_entry 6)
