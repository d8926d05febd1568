# Builds examples/consumer as another project would, every way, and runs its
# test: against the package installed from this build, with this source
# folder added as a subdirectory, and with this build folder as the prefix.
# Then the whole package from a build tree, both ways: examples/own-program
# (vextu::window, vextu::headless, vextu_add_web_site, vextu_add_scenario)
# built against this build folder, and added beside this source folder by
# a project of its own. Run by ctest as:
#   cmake -DSOURCE=<source dir> -DBUILD=<build dir> -DOUT=<scratch dir> -DCXX=<compiler>
#         -DTYPE=<build type> -DFLAGS=<compile and link flags> -P consumer_builds.cmake
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("installing the package" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}/prefix)
# The same compiler and flags as this build: a sanitized library needs a
# sanitized test program.
set(same -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${TYPE}
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
foreach(way installed subdirectory build-tree)
  if(way STREQUAL installed)
    set(how -DCMAKE_PREFIX_PATH=${OUT}/prefix)
  elseif(way STREQUAL subdirectory)
    set(how -DVEXTU_SOURCE_DIR=${SOURCE})
  else()
    set(how -DCMAKE_PREFIX_PATH=${BUILD})
  endif()
  run("configuring the consumer (${way})" ${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer
    -B ${OUT}/${way} ${same} ${how})
  run("building the consumer (${way})" ${CMAKE_COMMAND} --build ${OUT}/${way} --parallel 2)
  run("the consumer's test (${way})" ${CMAKE_COMMAND} -E chdir ${OUT}/${way}
    ctest --output-on-failure)
  message(STATUS "consumer built and passed: ${way}")
endforeach()

# The C compiler of the same family as the C++ one (g++ gcc, clang++ clang, c++ cc).
string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcc\\1" CC "${CXX}")
string(REGEX REPLACE "clang\\+\\+([^/]*)$" "clang\\1" CC "${CC}")
string(REGEX REPLACE "c\\+\\+([^/]*)$" "cc\\1" CC "${CC}")
set(same ${same} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${FLAGS}")
file(WRITE ${OUT}/beside/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(beside LANGUAGES C CXX)
enable_testing()
add_subdirectory(${SOURCE} vextu)
add_subdirectory(${SOURCE}/examples/own-program own)
")
find_program(EMCMAKE emcmake)
foreach(way build-tree subdirectory)
  if(way STREQUAL build-tree)
    set(project ${SOURCE}/examples/own-program -DCMAKE_PREFIX_PATH=${BUILD})
    set(built ${OUT}/own-${way})
  else()
    set(project ${OUT}/beside)
    set(built ${OUT}/own-${way}/own)
  endif()
  run("configuring the example (${way})" ${CMAKE_COMMAND} -S ${project} -B ${OUT}/own-${way} ${same})
  run("building the example (${way})" ${CMAKE_COMMAND} --build ${OUT}/own-${way} --parallel 2)
  set(wanted own-screen own-screen-headless)
  if(EMCMAKE)
    list(APPEND wanted own-screen-web/index.html own-screen-web/own-screen-web.wasm)
  endif()
  foreach(file IN LISTS wanted)
    if(NOT EXISTS ${built}/${file})
      message(FATAL_ERROR "the example built from a build tree (${way}) has no ${file}")
    endif()
  endforeach()
  run("the example's scenario (${way})" ${CMAKE_CTEST_COMMAND} --test-dir ${OUT}/own-${way}
    --output-on-failure)
  if(NOT out MATCHES "own_screen_demo[ .]+ *Passed")
    message(FATAL_ERROR "the example's scenario did not run (${way}):\n${out}")
  endif()
  message(STATUS "the whole package from a build tree: ${way}")
endforeach()
