# Compiles SOURCE with CXX against INCLUDE and the platform library in LIBDIR, then runs it
# with a state root of its own.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
execute_process(COMMAND ${CXX} ${FLAGS} -I${INCLUDE} ${SOURCE} -o ${WORK}/consumer
                        -L${LIBDIR} -lplatform -Wl,-rpath,${LIBDIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program does not compile against <win/windows.h>")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${WORK}/consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program failed: ${rc}")
endif()
