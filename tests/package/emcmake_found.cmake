# The site's emcmake is found on every configure, whatever an earlier one
# of the same build folder found: configured first where there is none,
# or with the VEXTU_EMCMAKE-NOTFOUND an older build cached, a folder
# configured again once it is installed builds the site. A stand-in
# emcmake (never run: only configured) sits on PATH. Run by ctest as:
#   cmake -DSOURCE=<source dir> -DOUT=<scratch dir> -P emcmake_found.cmake
file(REMOVE_RECURSE ${OUT})
set(tool ${OUT}/tools/emcmake)
file(WRITE ${tool} "#!/bin/sh\nexit 1\n")
file(CHMOD ${tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${OUT}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include(${SOURCE}/cmake/VextuWebSite.cmake)
# The machine without emscripten: looks nowhere at all.
if(NOWHERE)
  set(CMAKE_FIND_USE_CMAKE_SYSTEM_PATH OFF)
  set(CMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH OFF)
  set(CMAKE_FIND_USE_CMAKE_PATH OFF)
  set(CMAKE_FIND_USE_CMAKE_ENVIRONMENT_PATH OFF)
endif()
_vextu_web_build(probe_site probe \${CMAKE_CURRENT_SOURCE_DIR} \${CMAKE_BINARY_DIR}/site)
")

set(nowhere -DNOWHERE=ON)
set(everywhere -DNOWHERE=OFF)
set(skips "emscripten is not installed \\(emcmake\\): skipping the site of probe")

# configure(BUILD WANT OPTIONS...): configures the probe in BUILD with the
# stand-in first on PATH; WANT is "skip" or the emcmake it must build with.
function(configure build want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${OUT}/tools:$ENV{PATH}"
    ${CMAKE_COMMAND} -S ${OUT}/project -B ${OUT}/${build} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${build}: the configure failed (${rc}):\n${out}")
  endif()
  if(want STREQUAL skip)
    if(NOT out MATCHES "${skips}")
      message(FATAL_ERROR "${build}: wanted the site skipped, the configure said:\n${out}")
    endif()
  elseif(NOT out MATCHES "the site of probe is built with ([^\n]*)" OR NOT CMAKE_MATCH_1 STREQUAL want)
    message(FATAL_ERROR "${build}: wanted the site built with ${want}, the configure said:\n${out}")
  endif()
endfunction()

# Configured before emscripten was installed, then after.
configure(installed-later skip ${nowhere})
configure(installed-later ${tool} ${everywhere})
# A cache an older build left.
configure(old-cache ${tool} ${everywhere} -DVEXTU_EMCMAKE:FILEPATH=VEXTU_EMCMAKE-NOTFOUND)
configure(old-cache ${tool})
# A path the user gives wins over PATH's, and one that names nothing
# means no site.
configure(given /usr/bin/true -DVEXTU_EMCMAKE=/usr/bin/true)
configure(given /usr/bin/true)
configure(given-missing skip -DVEXTU_EMCMAKE=${OUT}/no-emcmake)
