# Installs the package from this build into a scratch prefix, afresh: the
# fixture (vextu_installed) of the tests that build against it. Run by ctest as:
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P package_install.cmake
file(REMOVE_RECURSE ${PREFIX})
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
run("installing the package" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
