# Runs examples/headless-demo.txt in a scratch folder of the build and
# compares the picture it writes with the committed docs/headless-demo.png.
# Run by ctest as:
#   cmake -DHEADLESS=<hwtest-headless> -DSAME=<pngsame> -DSCRIPT=<examples/headless-demo.txt>
#         -DOUT=<scratch folder> -DKEPT=<docs/headless-demo.png> -P headless_fresh.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/docs)
execute_process(COMMAND ${HEADLESS} INPUT_FILE ${SCRIPT} WORKING_DIRECTORY ${OUT}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hwtest-headless failed (${rc}) on ${SCRIPT}: ${err}")
endif()
set(fresh ${OUT}/docs/headless-demo.png)
set(refresh "cmake --build build --target headless_demo_refresh")
if(NOT EXISTS ${fresh})
  message(FATAL_ERROR "${SCRIPT} wrote no docs/headless-demo.png")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/same_picture.cmake)
same_picture(${fresh} ${KEPT} docs/headless-demo.png "${refresh}")
