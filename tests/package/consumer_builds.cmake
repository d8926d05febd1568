# Builds examples/consumer as another project would, both ways, and runs its
# test: against the package installed from this build, and with this source
# folder added as a subdirectory. Run by ctest as:
#   cmake -DSOURCE=<source dir> -DBUILD=<build dir> -DOUT=<scratch dir> -DCXX=<compiler>
#         -DTYPE=<build type> -DFLAGS=<compile and link flags> -P consumer_builds.cmake
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("installing the package" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}/prefix)
# The same compiler and flags as this build: a sanitized library needs a
# sanitized test program.
set(same -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${TYPE}
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
foreach(way installed subdirectory)
  if(way STREQUAL installed)
    set(how -DCMAKE_PREFIX_PATH=${OUT}/prefix)
  else()
    set(how -DVEXTU_SOURCE_DIR=${SOURCE})
  endif()
  run("configuring the consumer (${way})" ${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer
    -B ${OUT}/${way} ${same} ${how})
  run("building the consumer (${way})" ${CMAKE_COMMAND} --build ${OUT}/${way} --parallel 2)
  run("the consumer's test (${way})" ${CMAKE_COMMAND} -E chdir ${OUT}/${way}
    ctest --output-on-failure)
  message(STATUS "consumer built and passed: ${way}")
endforeach()
