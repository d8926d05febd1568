# vextu_add_web_site(NAME SOURCES...)
#
# The program of SOURCES (relative to the calling folder's source folder,
# or absolute) in a web browser: its site in <build folder>/NAME/
# (index.html, titled NAME, with NAME.js and NAME.wasm), built with the
# package's screen library and browser display by emscripten, in the same
# build as the program's native ones. Its page has the hardware test's
# hooks: ?stop=N in the address stops it after N passes, hwtest.run(N)
# runs N more. Where emscripten (emcmake) is not installed, it says that it
# skips the site, and the rest builds as before; each configure looks
# again, so one installed since builds it. VEXTU_EMCMAKE names the emcmake
# to use (one that does not exist: no site).
include(ExternalProject)

# The site's own build, configured with emcmake in WORK from SOURCE_DIR
# with the further -D options after it, as the target TARGET.
function(_vextu_web_build target what source_dir work)
  # Looked for on every configure, never cached: emscripten installed since
  # an earlier configure is found (a VEXTU_EMCMAKE-NOTFOUND an older build
  # cached counts as unset). A path the user gives is kept as it is.
  set(emcmake "${VEXTU_EMCMAKE}")
  if(NOT emcmake)
    unset(_vextu_emcmake)
    find_program(_vextu_emcmake emcmake NO_CACHE)
    set(emcmake "${_vextu_emcmake}")
  endif()
  if(NOT emcmake OR NOT EXISTS "${emcmake}")
    message(STATUS "VextuScreen: emscripten is not installed (emcmake): skipping the site of ${what}")
    return()
  endif()
  message(STATUS "VextuScreen: the site of ${what} is built with ${emcmake}")
  # Debian's emscripten finds its JavaScript modules there whatever node is first on PATH.
  set(env ${CMAKE_COMMAND} -E env)
  if(IS_DIRECTORY /usr/share/nodejs)
    list(APPEND env NODE_PATH=/usr/share/nodejs)
  endif()
  ExternalProject_Add(${target}
    SOURCE_DIR ${source_dir}
    PREFIX ${work}/ExternalProject
    BINARY_DIR ${work}
    LIST_SEPARATOR |
    CONFIGURE_COMMAND ${env} ${emcmake} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${ARGN}
    # A build of its own, not one of the outer make's jobs.
    BUILD_COMMAND ${env} --unset=MAKEFLAGS ${CMAKE_COMMAND} --build <BINARY_DIR>
    INSTALL_COMMAND ""
    # Its own build knows when a source has changed.
    BUILD_ALWAYS TRUE)
endfunction()

function(vextu_add_web_site name)
  if(NOT ARGN)
    message(FATAL_ERROR "vextu_add_web_site(${name}): no sources")
  endif()
  # Where the package keeps the site's project (VextuScreenConfig says).
  get_property(project GLOBAL PROPERTY VEXTU_WEB_PROJECT)
  set(sources "")
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND sources ${source})
  endforeach()
  list(JOIN sources | sources)
  # A build tree's package names its own sources and what makes them.
  get_property(options GLOBAL PROPERTY VEXTU_WEB_OPTIONS)
  get_property(depends GLOBAL PROPERTY VEXTU_WEB_DEPENDS)
  _vextu_web_build(${name}-site ${name} ${project} ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}-site
    -DVEXTU_WEB_NAME=${name} -DVEXTU_WEB_SOURCES=${sources}
    -DVEXTU_WEB_FOLDER=${CMAKE_CURRENT_BINARY_DIR}/${name} ${options})
  if(TARGET ${name}-site AND depends)
    add_dependencies(${name}-site ${depends})
  endif()
endfunction()
