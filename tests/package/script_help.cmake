# Every user-facing script in scripts/ explains itself: -h and --help print
# its usage on standard output and end with status 0, and an argument it
# does not take prints the usage on standard error with status 2; in both
# cases nothing is run. The scripts run from a copy of scripts/, with
# stand-ins first on PATH for every program they would do work with, each
# noting that it was run; the copy must stay as it was. Run by ctest as:
#   cmake -DSOURCE=<source dir> -DOUT=<scratch dir> -P script_help.cmake
file(REMOVE_RECURSE ${OUT})
find_program(SH sh REQUIRED)
find_program(PYTHON python3 REQUIRED)
set(ran ${OUT}/ran.txt)
foreach(tool cmake ctest make apt-get sudo dpkg-query Xvfb xdotool xdpyinfo import emcmake
    clang-format clang-format-14 clang-tidy clang-tidy-14 cppcheck unshare chroot flock
    mmdebstrap git setsid python3 timeout)
  file(WRITE ${OUT}/tools/${tool} "#!/bin/sh\necho ${tool} \"$@\" >>${ran}\nexit 1\n")
  file(CHMOD ${OUT}/tools/${tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
file(COPY ${SOURCE}/scripts DESTINATION ${OUT}/tree)
file(GLOB_RECURSE before RELATIVE ${OUT}/tree ${OUT}/tree/*)

# script: the file in scripts/, with the program that runs it.
set(scripts run.sh test.sh web.sh deps.sh check.sh fresh-machine.sh fresh-machine-killed.sh
  ctest-all.sh serve.py)
set(failed "")
foreach(script IN LISTS scripts)
  if(script MATCHES "\\.py$")
    set(runner ${PYTHON})
  else()
    set(runner ${SH})
  endif()
  # argument;the status it must end with;the stream the usage goes to
  foreach(case "-h;0;out" "--help;0;out" "--no-such-option;2;err")
    list(GET case 0 arg)
    list(GET case 1 want)
    list(GET case 2 stream)
    file(REMOVE ${ran})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${OUT}/tools:$ENV{PATH}"
      ${runner} ${OUT}/tree/scripts/${script} ${arg}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(bad "")
    if(NOT rc STREQUAL want)
      string(APPEND bad "; status ${rc}, not ${want}")
    endif()
    if(NOT ${stream} MATCHES "^usage: [^\n]*${script}")
      string(APPEND bad "; no usage line naming it first on std${stream}")
    endif()
    if(EXISTS ${ran})
      file(READ ${ran} programs)
      string(APPEND bad "; it ran:\n${programs}")
    endif()
    file(GLOB_RECURSE after RELATIVE ${OUT}/tree ${OUT}/tree/*)
    if(NOT after STREQUAL before)
      string(APPEND bad "; the folder it ran from changed: ${after}")
    endif()
    if(bad)
      string(APPEND failed "\n${script} ${arg}${bad}\n  its standard output:\n${out}"
        "\n  its standard error:\n${err}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
