# Run by ctest (cmake/GTestSuites.cmake): lists the suites of the program ks_exe and writes one
# test entry per suite into ks_tests.
execute_process(COMMAND "${ks_exe}" --gtest_list_tests WORKING_DIRECTORY "${ks_working_dir}"
                TIMEOUT 30 OUTPUT_VARIABLE ks_listing RESULT_VARIABLE ks_result)
if(NOT ks_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${ks_exe} failed (${ks_result}):\n${ks_listing}")
endif()
set(ks_script "")
string(REPLACE "\n" ";" ks_lines "${ks_listing}")
foreach(ks_line ${ks_lines})
  # A suite's line: its name and a dot, then perhaps a comment naming the type parameter.
  if(ks_line MATCHES "^([A-Za-z_][^ #]*)\\.( +#.*)?$")
    set(ks_suite "${CMAKE_MATCH_1}")
    if(ks_suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(ks_name "${ks_program}.${ks_suite}")
    string(APPEND ks_script
      "add_test([==[${ks_name}]==] [==[${ks_exe}]==] [==[--gtest_filter=${ks_suite}.*]==])\n"
      "set_tests_properties([==[${ks_name}]==] PROPERTIES WORKING_DIRECTORY [==[${ks_working_dir}]==]"
      "${ks_properties})\n")
  endif()
endforeach()
file(WRITE "${ks_tests}" "${ks_script}")
