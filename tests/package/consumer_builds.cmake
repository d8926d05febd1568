# Builds the examples as another project would, one way (WAY) a run, and
# runs their tests:
#   installed            examples/consumer against the package installed
#                        from this build (PREFIX)
#   build-tree           examples/consumer with this build folder as the prefix
#   own-build-tree       examples/own-program (vextu::window, vextu::headless,
#                        vextu_add_web_site, vextu_add_scenario) against this
#                        build folder
#   subdirectory         one project that adds examples/consumer with
#                        -DVEXTU_SOURCE_DIR=<this source folder> (which adds
#                        this folder with add_subdirectory), then
#                        examples/own-program beside it, whose
#                        find_package(VextuScreen) finds what that added: the
#                        library compiled from source once for both.
# Run by ctest as:
#   cmake -DWAY=<way> -DSOURCE=<source dir> -DBUILD=<build dir> -DPREFIX=<installed prefix>
#         -DOUT=<scratch dir> -DCXX=<compiler> -DTYPE=<build type>
#         -DFLAGS=<compile and link flags> [-DNO_SITES=ON] -P consumer_builds.cmake
# NO_SITES: examples/own-program without its site (the sanitizer build's:
# emscripten's build of it is the normal build's, whatever the host's flags).
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# The same compiler and flags as this build: a sanitized library needs a
# sanitized test program.
set(same -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${TYPE}
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")

if(WAY STREQUAL installed OR WAY STREQUAL build-tree)
  if(WAY STREQUAL installed)
    set(how -DCMAKE_PREFIX_PATH=${PREFIX})
  else()
    set(how -DCMAKE_PREFIX_PATH=${BUILD})
  endif()
  run("configuring the consumer (${WAY})" ${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer
    -B ${OUT} ${same} ${how})
  run("building the consumer (${WAY})" ${CMAKE_COMMAND} --build ${OUT} --parallel 2)
  run("the consumer's test (${WAY})" ${CMAKE_COMMAND} -E chdir ${OUT} ctest --output-on-failure)
  message(STATUS "consumer built and passed: ${WAY}")
  return()
endif()

# The C compiler of the same family as the C++ one (g++ gcc, clang++ clang, c++ cc).
string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcc\\1" CC "${CXX}")
string(REGEX REPLACE "clang\\+\\+([^/]*)$" "clang\\1" CC "${CC}")
string(REGEX REPLACE "c\\+\\+([^/]*)$" "cc\\1" CC "${CC}")
set(same ${same} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${FLAGS}")
find_program(EMCMAKE emcmake)
if(NO_SITES)
  set(EMCMAKE "")
  list(APPEND same -DVEXTU_EMCMAKE=${OUT}/no-emcmake)
endif()
if(WAY STREQUAL own-build-tree)
  set(project ${SOURCE}/examples/own-program -DCMAKE_PREFIX_PATH=${BUILD})
  set(built ${OUT})
elseif(WAY STREQUAL subdirectory)
  file(WRITE ${OUT}/beside/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(beside LANGUAGES C CXX)
enable_testing()
add_subdirectory(${SOURCE}/examples/consumer consumer)
add_subdirectory(${SOURCE}/examples/own-program own)
")
  set(project ${OUT}/beside -DVEXTU_SOURCE_DIR=${SOURCE})
  set(built ${OUT}/build/own)
  set(OUT ${OUT}/build)
else()
  message(FATAL_ERROR "consumer_builds.cmake: no way ${WAY}")
endif()
run("configuring the example (${WAY})" ${CMAKE_COMMAND} -S ${project} -B ${OUT} ${same})
run("building the example (${WAY})" ${CMAKE_COMMAND} --build ${OUT} --parallel 2)
set(wanted own-screen own-screen-headless)
if(EMCMAKE)
  list(APPEND wanted own-screen-web/index.html own-screen-web/own-screen-web.wasm)
endif()
foreach(file IN LISTS wanted)
  if(NOT EXISTS ${built}/${file})
    message(FATAL_ERROR "the example built ${WAY} has no ${file}")
  endif()
endforeach()
run("the example's tests (${WAY})" ${CMAKE_CTEST_COMMAND} --test-dir ${OUT} --output-on-failure)
set(ran own_screen_demo)
if(WAY STREQUAL subdirectory)
  list(APPEND ran my_screen_test)
endif()
foreach(test IN LISTS ran)
  if(NOT out MATCHES "${test}[ .]+ *Passed")
    message(FATAL_ERROR "the example's test ${test} did not run (${WAY}):\n${out}")
  endif()
endforeach()
message(STATUS "the whole package: ${WAY}")
