# The install rules, all of them: the package VextuScreen for other
# projects (cmake --install). find_package(VextuScreen) gives
# vextu::screen, vextu::recording, vextu::headless and, built with the
# window, vextu::window; and vextu_add_web_site the sources of a site.
# Included from the top-level CMakeLists.txt, its paths relative to it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(VEXTU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VextuScreen)
install(TARGETS screen transmitter transmitter_host recording_canvas recording headless EXPORT VextuScreenTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(HWTEST_WINDOW)
  # Apart, so that a machine without FLTK still finds the rest.
  install(TARGETS emu_keys emu_vextu window EXPORT VextuWindowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT VextuWindowTargets NAMESPACE vextu:: DESTINATION ${VEXTU_CMAKE_DIR})
endif()
install(FILES src/target.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES src/screen/qvga/fonts.h src/screen/qvga/lcd_gfx.h src/screen/qvga/lcd_string.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/screen/qvga)
install(FILES src/target/recording/recording.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/target/recording)
# recording.h speaks of pictures; a display of one's own implements
# display.h (its screen perhaps a frame.h) and hangs on devices.h's hooks
# (docs/design.md).
install(FILES src/target/transmitter/picture.h src/target/transmitter/rgb565.h
  src/target/transmitter/display.h src/target/transmitter/controller.h
  src/target/transmitter/frame.h
  src/target/transmitter/controls.h src/target/transmitter/calls.h src/target/transmitter/input.h
  src/target/transmitter/devices.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/target/transmitter)
install(EXPORT VextuScreenTargets NAMESPACE vextu:: DESTINATION ${VEXTU_CMAKE_DIR})
# The sources a program's own site is built from (vextu_add_web_site), with
# the font arrays already generated: a small project for emscripten.
set(VEXTU_WEB_DIR ${CMAKE_INSTALL_DATADIR}/VextuScreen/web)
install(FILES src/target/web/package/CMakeLists.txt DESTINATION ${VEXTU_WEB_DIR})
# A server that sends the headers the site's page needs.
install(PROGRAMS scripts/serve.py DESTINATION ${VEXTU_WEB_DIR})
install(FILES src/target.h src/misc.cpp DESTINATION ${VEXTU_WEB_DIR}/src)
install(FILES src/screen/qvga/CMakeLists.txt
  src/screen/qvga/fonts.cpp src/screen/qvga/lcd_gfx.cpp src/screen/qvga/lcd_string.cpp
  src/screen/qvga/fonts.h src/screen/qvga/lcd_gfx.h src/screen/qvga/lcd_string.h
  DESTINATION ${VEXTU_WEB_DIR}/src/screen/qvga)
install(FILES src/target/transmitter/CMakeLists.txt src/target/transmitter/controls.cpp
  src/target/transmitter/controls.h src/target/transmitter/calls.h
  src/target/transmitter/display.cpp src/target/transmitter/display.h
  src/target/transmitter/frame.cpp src/target/transmitter/frame.h
  src/target/transmitter/input.cpp src/target/transmitter/input.h
  src/target/transmitter/devices.cpp src/target/transmitter/devices.h
  src/target/transmitter/controller.h src/target/transmitter/rgb565.h
  src/target/transmitter/script.cpp src/target/transmitter/script.h
  src/target/transmitter/schedule.cpp src/target/transmitter/schedule.h
  src/target/transmitter/recorder.cpp src/target/transmitter/recorder.h
  src/target/transmitter/command_line.h src/target/transmitter/picture.h
  DESTINATION ${VEXTU_WEB_DIR}/src/target/transmitter)
install(FILES src/target/web/CMakeLists.txt src/target/web/web.cpp src/target/web/web.js
  src/target/web/worker.js src/target/web/index.html DESTINATION ${VEXTU_WEB_DIR}/src/target/web)
install(FILES ${FONTS_DATA} DESTINATION ${VEXTU_WEB_DIR}/generated)
set(VEXTU_CONFIG_MODULES "\${CMAKE_CURRENT_LIST_DIR}")
set(VEXTU_WEB_OPTIONS "")
configure_package_config_file(cmake/VextuScreenConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/VextuScreenConfig.cmake INSTALL_DESTINATION ${VEXTU_CMAKE_DIR}
  PATH_VARS VEXTU_WEB_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VextuScreenConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/VextuScreenConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VextuScreenConfigVersion.cmake cmake/VextuScenario.cmake
  cmake/VextuWebSite.cmake DESTINATION ${VEXTU_CMAKE_DIR})
