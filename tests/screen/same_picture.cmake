# The end of a freshness check: the picture just drawn (FRESH) must equal,
# pixel for pixel, the one committed as NAME (KEPT), compared by SAME.
function(same_picture fresh kept name refresh)
  if(NOT EXISTS ${kept})
    message(FATAL_ERROR "${name} is missing; make it with: ${refresh}")
  endif()
  execute_process(COMMAND ${SAME} ${fresh} ${kept} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name} is stale (fresh one: ${fresh}); refresh with: ${refresh}")
  endif()
  message(STATUS "${name} is up to date")
endfunction()
