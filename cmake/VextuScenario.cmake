# vextu_add_scenario(NAME PROGRAM SCRIPT)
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
function(vextu_add_scenario name program script)
  if(ARGN)
    message(FATAL_ERROR "vextu_add_scenario(${name}): unexpected arguments: ${ARGN}")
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
endfunction()
