# Draws the gallery into the build folder and compares it pixel for pixel with
# docs/gallery.png. Run by ctest as:
#   cmake -DGALLERY=<gallery> -DSAME=<pngsame> -DOUT=<png> -DKEPT=<docs/gallery.png> -P gallery_fresh.cmake
file(REMOVE ${OUT})
execute_process(COMMAND ${GALLERY} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gallery failed (${rc})")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/same_picture.cmake)
same_picture(${OUT} ${KEPT} docs/gallery.png "cmake --build build --target gallery_refresh")
