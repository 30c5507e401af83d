# install_and_run.cmake (all its variables), then a print with the settings the outside program
# left: the tools/ print command (QVPRINT) prints a page to the first printer of PRINTERS with
# PRINT_ENV set (and not RUN_ENV), and the outside program runs once more as
# "consumer printed <document> <PDF> <LOG>" to judge the PDF the print named and the log LOG of
# what it started.
include(${CMAKE_CURRENT_LIST_DIR}/install_and_run.cmake)

list(GET PRINTERS 0 printer)
file(WRITE ${WORK}/invoice "Invoice 7\nOne page to print.\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${PRINT_ENV}
                        ${QVPRINT} --printer ${printer} --dpi 100 ${WORK}/invoice
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the print failed: ${rc}")
endif()
if(NOT out MATCHES "PDF: ([^\n]+)")
  message(FATAL_ERROR "the print named no PDF")
endif()
set(pdf ${CMAKE_MATCH_1})
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root
                        ${WORK}/consumer printed ${WORK}/invoice ${pdf} ${LOG}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the print is not as its settings say: ${rc}")
endif()
