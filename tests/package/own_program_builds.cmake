# Builds examples/own-program, a firmware program in C, against the package
# installed from this build (PREFIX, by package_install), as a window
# program, as a headless one and as a site for a web browser;
# runs its script as its own tests do, with the picture kept beside it.
# Run by ctest as:
#   cmake -DSOURCE=<source dir> -DPREFIX=<installed prefix> -DOUT=<scratch dir> -DCXX=<C++ compiler>
#         -DTYPE=<build type> -DFLAGS=<compile and link flags> [-DNO_SITES=ON]
#         -P own_program_builds.cmake
# NO_SITES: no site (the sanitizer build's: emscripten's build of it is
# the normal build's, whatever the host's flags).
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# The C compiler of the same family as the C++ one (g++ gcc, clang++ clang, c++ cc).
string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcc\\1" CC "${CXX}")
string(REGEX REPLACE "clang\\+\\+([^/]*)$" "clang\\1" CC "${CC}")
string(REGEX REPLACE "c\\+\\+([^/]*)$" "cc\\1" CC "${CC}")

set(example ${SOURCE}/examples/own-program)
find_program(EMCMAKE emcmake)
set(sites "")
if(NO_SITES)
  set(EMCMAKE "")
  set(sites -DVEXTU_EMCMAKE=${OUT}/no-emcmake)
endif()
run("configuring the example" ${CMAKE_COMMAND} -S ${example} -B ${OUT}/build
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=${TYPE}
  "-DCMAKE_C_FLAGS=-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror ${FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" ${sites})
run("building the example" ${CMAKE_COMMAND} --build ${OUT}/build --parallel 2)

foreach(program own-screen own-screen-headless)
  if(NOT EXISTS ${OUT}/build/${program})
    message(FATAL_ERROR "the example built no ${program}")
  endif()
  run("${program} --version" ${OUT}/build/${program} --version)
  if(NOT out MATCHES "^${program} 0\\.2 \\(VextuScreen 1\\.")
    message(FATAL_ERROR "${program} --version said: ${out}")
  endif()
endforeach()

# Its site, where emscripten is installed; where not, the configure says
# that it skips it (the configure without X11 below is also told so).
set(site ${OUT}/build/own-screen-web)
if(EMCMAKE)
  foreach(file index.html own-screen-web.js own-screen-web.wasm)
    if(NOT EXISTS ${site}/${file})
      message(FATAL_ERROR "the example's site has no ${file}")
    endif()
  endforeach()
endif()

# Its scenario, as its own tests run it: the picture must be the one kept.
run("the example's scenario" ${CMAKE_CTEST_COMMAND} --test-dir ${OUT}/build --output-on-failure)
if(NOT out MATCHES "own_screen_demo[ .]+ *Passed")
  message(FATAL_ERROR "the example's scenario did not run:\n${out}")
endif()

# Its serial line carries its log, and only that: a line at its start
# (the flash starts erased: the first) and one at each change of the setting.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=HWTEST_UPDATE --unset=HWTEST_FLASH
  ${OUT}/build/own-screen-headless ${example}/demo.txt
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "own-screen: start 1, beep on\nbeep off\n")
  message(FATAL_ERROR "the example's serial line (${rc}):\n${out}${err}")
endif()

# Its settings outlive it in a flash file: the second start is counted and
# finds the beep the first turned off with button 1.
file(REMOVE ${OUT}/settings.bin)
file(WRITE ${OUT}/settings.txt "key 2\npasses 2\n")
foreach(start 1 2)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=HWTEST_UPDATE
    HWTEST_FLASH=${OUT}/settings.bin ${OUT}/build/own-screen-headless ${OUT}/settings.txt
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endforeach()
if(NOT out MATCHES "^own-screen: start 2, beep off\n")
  message(FATAL_ERROR "the example's second start on one flash file (${rc}):\n${out}${err}")
endif()

# With no display a program of one's own points to a virtual one, not to
# this project's scripts/run.sh, which runs hwtest only.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DISPLAY=:nowhere ${OUT}/build/own-screen
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 1 OR NOT out MATCHES "own-screen needs an X display; a virtual one \\(Xvfb\\) will do"
   OR out MATCHES "scripts/run.sh")
  message(FATAL_ERROR "own-screen with no display (${rc}):\n${out}")
endif()

# Where the window's libraries are missing (X11 here), the package still
# gives the headless target: the example builds its headless half.
run("configuring the example without X11" ${CMAKE_COMMAND} -S ${example} -B ${OUT}/build-no-x11
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=${TYPE}
  -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DVEXTU_EMCMAKE=${OUT}/no-emcmake
  "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
if(NOT out MATCHES "no vextu::window here")
  message(FATAL_ERROR "the package did not say why vextu::window is missing:\n${out}")
endif()
if(NOT out MATCHES "emscripten is not installed \\(emcmake\\): skipping the site of own-screen-web")
  message(FATAL_ERROR "the package did not say that it skips the site:\n${out}")
endif()
run("building the example without X11" ${CMAKE_COMMAND} --build ${OUT}/build-no-x11 --parallel 2)
if(EXISTS ${OUT}/build-no-x11/own-screen OR EXISTS ${OUT}/build-no-x11/own-screen-web
   OR NOT EXISTS ${OUT}/build-no-x11/own-screen-headless)
  message(FATAL_ERROR "without X11 and emscripten the example should build its headless program only")
endif()
