# Draws the gallery into the build folder and compares it pixel for pixel with
# docs/gallery.png. Run by ctest as:
#   cmake -DGALLERY=<gallery> -DSAME=<pngsame> -DOUT=<png> -DKEPT=<docs/gallery.png> -P gallery_fresh.cmake
file(REMOVE ${OUT})
execute_process(COMMAND ${GALLERY} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gallery failed (${rc})")
endif()
set(refresh "cmake --build build --target gallery_refresh")
if(NOT EXISTS ${KEPT})
  message(FATAL_ERROR "docs/gallery.png is missing; make it with: ${refresh}")
endif()
execute_process(COMMAND ${SAME} ${OUT} ${KEPT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/gallery.png is stale (fresh one: ${OUT}); refresh with: ${refresh}")
endif()
message(STATUS "docs/gallery.png is up to date")
