# ks_add_gtest_suites(TARGET [TESTS_PER_ENTRY N] [PROPERTIES name value ...]): one ctest entry per
# test suite of the GoogleTest program TARGET, named "<TARGET>.<Suite>", which runs the suite's tests
# in one process (--gtest_filter=<Suite>.*). With TESTS_PER_ENTRY, a suite of more tests than N runs
# as parts of at most N tests each, in the order the program lists them, "<TARGET>.<Suite>.<k>"
# (k from 1): parts run side by side where the machine has the cores. The suites are listed when
# ctest starts, after the program is built, and listed again only when the program changes. A
# failing entry's output names the failed tests; run one test alone with the program's own
# --gtest_filter.
set(KS_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake)

function(ks_add_gtest_suites target)
  cmake_parse_arguments(arg "" "TESTS_PER_ENTRY" "PROPERTIES" ${ARGN})
  if(NOT arg_TESTS_PER_ENTRY)
    set(arg_TESTS_PER_ENTRY 0)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(properties "")
  foreach(item ${arg_PROPERTIES})
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(ks_exe [==[$<TARGET_FILE:${target}>]==])
set(ks_tests [==[${tests_file}]==])
if(EXISTS \"\${ks_exe}\")
  if(NOT EXISTS \"\${ks_tests}\" OR NOT \"\${ks_tests}\" IS_NEWER_THAN \"\${ks_exe}\"
     OR NOT \"\${ks_tests}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
     OR NOT \"\${ks_tests}\" IS_NEWER_THAN [==[${KS_GTEST_SUITES_SCRIPT}]==])
    set(ks_program [==[${target}]==])
    set(ks_working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(ks_properties [===[${properties}]===])
    set(ks_tests_per_entry ${arg_TESTS_PER_ENTRY})
    include([==[${KS_GTEST_SUITES_SCRIPT}]==])
  endif()
  include(\"\${ks_tests}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
