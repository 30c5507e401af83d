# Installs the system's printers with the install tool (QVPRINTER, once per name in PRINTERS) into
# a fresh state root, then builds and runs the outside program SOURCE against the platform layer.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
foreach(printer ${PRINTERS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${QVPRINTER} install --name ${printer}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${printer} failed: ${out}${err}")
  endif()
endforeach()
execute_process(COMMAND ${CXX} ${FLAGS} -I${INCLUDE} ${SOURCE} -o ${WORK}/consumer
                        -L${LIBDIR} -lplatform -Wl,-rpath,${LIBDIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program does not compile against its headers and libraries")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${WORK}/consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program failed: ${rc}")
endif()
