# The test command fails on a skipped test, naming it: scripts/ctest-all.sh
# (what scripts/test.sh runs the tests with) on a small build folder of
# tests that pass, fail and skip. Run by ctest as:
#   cmake -DSOURCE=<source dir> -DOUT=<scratch dir> -P skipped_fails.cmake
file(REMOVE_RECURSE ${OUT})
file(WRITE ${OUT}/project/CMakeLists.txt [[
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
enable_testing()
foreach(test IN LISTS TESTS)
  string(REGEX MATCH "[0-9]+$" status ${test})
  add_test(NAME ${test} COMMAND sh -c "exit ${status}")
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
]])

# case(NAME WANT_STATUS WANT_NAMED TESTS): the folder's tests end with the
# status their names end with; the command must end with WANT_STATUS (0 or
# "failed") and name the tests WANT_NAMED as not run.
set(failed "")
function(case name want named tests)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${OUT}/project -B ${OUT}/${name} "-DTESTS=${tests}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the configure failed (${rc}):\n${out}")
  endif()
  execute_process(COMMAND sh ${SOURCE}/scripts/ctest-all.sh ${OUT}/${name} -j2
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(why "")
  if(want STREQUAL failed AND rc EQUAL 0)
    set(why "it passed")
  elseif(want STREQUAL 0 AND NOT rc EQUAL 0)
    set(why "it failed (${rc})")
  endif()
  string(REGEX MATCHALL "ctest-all: skipped: [^\n]+" said "${out}")
  string(REPLACE "ctest-all: skipped: " "" said "${said}")
  list(SORT said)
  if(NOT said STREQUAL named)
    string(APPEND why " it named [${said}] as not run, not [${named}]")
  endif()
  if(why)
    set(failed "${failed}\n${name}: ${why}; its output:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

case(all_pass 0 "" "a0;b0")
case(one_skipped failed "skipped77" "a0;skipped77")
case(two_skipped failed "browser77;page77" "a0;page77;browser77")
case(failed_and_skipped failed "skip77" "fails1;skip77")
case(one_failed failed "" "a0;fails1")
# A GoogleTest case's own test, named as its program's cases are.
case(case_skipped failed "Joystick.Recorded@recorded77;Set/Suite.Case/0_77"
  "Suite.Case0;Joystick.Recorded@recorded77;Set/Suite.Case/0_77")
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
