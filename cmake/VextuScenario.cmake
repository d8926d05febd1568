# vextu_add_scenario(NAME PROGRAM SCRIPT [TIMEOUT SECONDS])
#
# A test NAME that runs the headless program PROGRAM (a target, or the path
# of a program) on the script SCRIPT (relative to the calling folder's
# source folder, or absolute), and passes when the run ends with status 0:
# every `expect` in it held. The script's pictures are named relative to
# its own folder, so the test runs from anywhere.
#
# A recording from the window (HWTEST_RECORD=FILE, F12 where the picture
# matters) is such a script as it is. `HWTEST_UPDATE=1 ctest -R NAME`
# writes its missing or changed pictures from the screen.
#
# Every run leaves its report (HWTEST_REPORT) in NAME-report/ of the
# calling folder's build folder: index.html for a reviewer, summary.md for
# a CI job's summary; a failing run's output ends with the page's path.
#
# CTest ends the test after TIMEOUT seconds (default 300), so that a program
# that never comes round its loop cannot hold up a test run for ever (the
# runner's own watchdog, HWTEST_WATCHDOG, usually stops it long before).
function(vextu_add_scenario name program script)
  cmake_parse_arguments(PARSE_ARGV 3 SCENARIO "" "TIMEOUT" "")
  if(SCENARIO_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "vextu_add_scenario(${name}): unexpected arguments: ${SCENARIO_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED SCENARIO_TIMEOUT)
    set(SCENARIO_TIMEOUT 300)
  elseif(NOT SCENARIO_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR
      "vextu_add_scenario(${name}): TIMEOUT must be a whole number of seconds, got '${SCENARIO_TIMEOUT}'")
  endif()
  cmake_path(ABSOLUTE_PATH script BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  if(NOT EXISTS ${script} OR IS_DIRECTORY ${script})
    message(FATAL_ERROR "vextu_add_scenario(${name}): no script ${script}")
  endif()
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name} COMMAND ${program} ${script})
  set_property(TEST ${name} APPEND PROPERTY LABELS vextu_scenario)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${SCENARIO_TIMEOUT}
    ENVIRONMENT HWTEST_REPORT=${CMAKE_CURRENT_BINARY_DIR}/${name}-report)
endfunction()
