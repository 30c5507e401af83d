# Installs the system's printers with the install tool (QVPRINTER, once per name in PRINTERS) into
# a fresh state root, then builds and runs the outside program SOURCE against the platform layer.
# Optional: RASTER_PRINTERS (plain raster printers the same tool installs after those); PREPARE
# (the program first runs once on its own with that argument: an earlier session); RUN_ENV (more
# NAME=value settings for the runs); RECORD with RECORD_MATCH (the UI driver's record the run
# writes, with no failed step, and patterns that must each match a line of it); QVSHEET with
# PICTURES_SCRIPT (the preferences of the first printer shown once more by that tool under that
# script, only viewed, saving a picture of every page and dialog under WORK/pictures; the tool runs in that
# folder, so a "save <file>" step of the script puts its picture there too).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
foreach(printer ${PRINTERS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${QVPRINTER} install --name ${printer}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${printer} failed: ${out}${err}")
  endif()
endforeach()
foreach(printer ${RASTER_PRINTERS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${QVPRINTER} install --raster --name ${printer}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the raster printer ${printer} failed: ${out}${err}")
  endif()
endforeach()
execute_process(COMMAND ${CXX} ${FLAGS} -I${INCLUDE} ${SOURCE} -o ${WORK}/consumer
                        -L${LIBDIR} -lplatform -Wl,-rpath,${LIBDIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program does not compile against its headers and libraries")
endif()
if(DEFINED PREPARE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${RUN_ENV} ${WORK}/consumer ${PREPARE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the outside program's earlier session failed: ${rc}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${RUN_ENV} ${WORK}/consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program failed: ${rc}")
endif()
if(DEFINED RECORD)
  file(STRINGS ${RECORD} lines)
  foreach(line ${lines})
    if(line MATCHES "^fail")
      message(FATAL_ERROR "the user could not do a step: ${line}")
    endif()
  endforeach()
  foreach(pattern ${RECORD_MATCH})
    set(found FALSE)
    foreach(line ${lines})
      if(line MATCHES "${pattern}")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "no line of the record matches \"${pattern}\"")
    endif()
  endforeach()
  message("record: as expected")
endif()
if(DEFINED QVSHEET)
  list(GET PRINTERS 0 printer)
  file(MAKE_DIRECTORY ${WORK}/pictures)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${QVSHEET} --view --script ${PICTURES_SCRIPT}
                          --out ${WORK}/pictures ${printer}
                  WORKING_DIRECTORY ${WORK}/pictures
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR out MATCHES "\nfail")
    message(FATAL_ERROR "the pictures of the preferences could not be made: ${out}${err}")
  endif()
  file(GLOB pictures ${WORK}/pictures/*.png)
  list(LENGTH pictures count)
  message("pictures: ${count} in ${WORK}/pictures")
endif()
