# cmake -DCOMMAND=<program;args...> -P fresh_state_root.cmake: runs a test program that is not a
# GoogleTest one with a fresh, empty state root of its own (removed afterwards), as the test main
# gives every GoogleTest program, so that it never reads or writes the user's state.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(base "$ENV{TMPDIR}")
else()
  set(base /tmp)
endif()
string(RANDOM LENGTH 12 tag)
set(root "${base}/winlayer-tests-${tag}")
file(MAKE_DIRECTORY "${root}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${root} XDG_STATE_HOME=${root}/fallback
                        ${COMMAND}
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${root}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMAND} failed: ${rc}")
endif()
