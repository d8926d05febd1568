# Every file of examples/consumer/, the sources and script of
# examples/own-program/, the headless demo script and the late-screen
# scenario's must appear in the README word for word, and every file of
# examples/ppm-display/ in docs/design.md: a line naming it in backquotes
# ("`examples/consumer/<file>`:"), then a fenced block holding the file. Run by ctest as:
#   cmake -DSOURCE=<source dir> -P readme_snippets.cmake
file(GLOB files RELATIVE ${SOURCE} ${SOURCE}/examples/consumer/*
  ${SOURCE}/examples/own-program/*.txt ${SOURCE}/examples/own-program/*.c)
if(NOT files)
  message(FATAL_ERROR "no files in examples/consumer/ or examples/own-program/")
endif()
list(APPEND files examples/headless-demo.txt tests/program/scenarios/late-screen/session.txt)
# The porting guide likewise shows its example display.
file(GLOB guide_files RELATIVE ${SOURCE} ${SOURCE}/examples/ppm-display/*)
set(failed "")
foreach(f IN LISTS files guide_files)
  list(FIND guide_files "${f}" in_guide)
  if(NOT in_guide EQUAL -1)
    file(READ ${SOURCE}/docs/design.md readme)
  else()
    file(READ ${SOURCE}/README.md readme)
  endif()
  string(FIND "${readme}" "`${f}`:\n\n```" at)
  if(at EQUAL -1)
    list(APPEND failed "${f}: no \"`${f}`:\" line followed by a fenced block")
    continue()
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  # Skip the naming line, the blank line and the opening fence line.
  foreach(i RANGE 2)
    string(FIND "${rest}" "\n" nl)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${rest}" ${nl} -1 rest)
  endforeach()
  string(FIND "${rest}" "\n```\n" end)
  if(end EQUAL -1)
    list(APPEND failed "${f}: its fenced block is not closed")
    continue()
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} shown)
  file(READ ${SOURCE}/${f} kept)
  if(NOT shown STREQUAL kept)
    get_filename_component(name ${f} NAME)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme-${name} "${shown}")
    list(APPEND failed
      "${f}: the README shows something else (diff ${f} ${CMAKE_CURRENT_BINARY_DIR}/readme-${name})")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n  " failed "${failed}")
  message(FATAL_ERROR "README or docs/design.md snippets out of step with the examples:\n  ${failed}")
endif()
message(STATUS "README and docs/design.md show the examples as they are: ${files} ${guide_files}")
