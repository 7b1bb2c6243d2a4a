# Run by ctest (cmake/GTestSuites.cmake): lists the suites of the program ks_exe and writes its test
# entries into ks_tests: one per suite, or, when ks_tests_per_entry is above 0 and a suite holds more
# tests than that, one per part of the suite of at most that many tests.
execute_process(COMMAND "${ks_exe}" --gtest_list_tests WORKING_DIRECTORY "${ks_working_dir}"
                TIMEOUT 30 OUTPUT_VARIABLE ks_listing RESULT_VARIABLE ks_result)
if(NOT ks_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${ks_exe} failed (${ks_result}):\n${ks_listing}")
endif()
if(NOT DEFINED ks_tests_per_entry)
  set(ks_tests_per_entry 0)
endif()

set(ks_script "")
# Writes the entry NAME that runs the tests FILTER matches.
macro(ks_add_entry name filter)
  string(APPEND ks_script
    "add_test([==[${name}]==] [==[${ks_exe}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ks_working_dir}]==]"
    "${ks_properties})\n")
endmacro()

# Writes the entries of the suite ks_suite, whose tests ks_suite_tests lists.
macro(ks_add_suite)
  list(LENGTH ks_suite_tests ks_count)
  if(ks_tests_per_entry GREATER 0 AND ks_count GREATER ks_tests_per_entry)
    math(EXPR ks_parts "(${ks_count} + ${ks_tests_per_entry} - 1) / ${ks_tests_per_entry}")
    set(ks_first 0)
    foreach(ks_part RANGE 1 ${ks_parts})
      # Parts of near-equal size: the first ones take one test more where it does not divide.
      math(EXPR ks_size "(${ks_count} - ${ks_first}) / (${ks_parts} - ${ks_part} + 1)")
      math(EXPR ks_rest "(${ks_count} - ${ks_first}) % (${ks_parts} - ${ks_part} + 1)")
      if(ks_rest GREATER 0)
        math(EXPR ks_size "${ks_size} + 1")
      endif()
      list(SUBLIST ks_suite_tests ${ks_first} ${ks_size} ks_part_tests)
      list(TRANSFORM ks_part_tests PREPEND "${ks_suite}.")
      string(REPLACE ";" ":" ks_filter "${ks_part_tests}")
      ks_add_entry("${ks_program}.${ks_suite}.${ks_part}" "${ks_filter}")
      math(EXPR ks_first "${ks_first} + ${ks_size}")
    endforeach()
  else()
    ks_add_entry("${ks_program}.${ks_suite}" "${ks_suite}.*")
  endif()
endmacro()

set(ks_suite "")
set(ks_suite_tests "")
string(REPLACE "\n" ";" ks_lines "${ks_listing}")
foreach(ks_line ${ks_lines})
  # A suite's line: its name and a dot, then perhaps a comment naming the type parameter; a test's
  # line: indented, its name, then perhaps a comment naming the value parameter.
  if(ks_line MATCHES "^([A-Za-z_][^ #]*)\\.( +#.*)?$")
    if(NOT ks_suite STREQUAL "")
      ks_add_suite()
    endif()
    set(ks_suite "${CMAKE_MATCH_1}")
    set(ks_suite_tests "")
    if(ks_suite MATCHES "^DISABLED_")
      set(ks_suite "")
    endif()
  elseif(ks_line MATCHES "^  ([^ #]+)" AND NOT ks_suite STREQUAL "")
    set(ks_test "${CMAKE_MATCH_1}")
    if(NOT ks_test MATCHES "^DISABLED_")
      list(APPEND ks_suite_tests "${ks_test}")
    endif()
  endif()
endforeach()
if(NOT ks_suite STREQUAL "")
  ks_add_suite()
endif()
file(WRITE "${ks_tests}" "${ks_script}")
