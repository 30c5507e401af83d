# Compiles SOURCE with CXX against INCLUDE (and EXTRA_INCLUDES) and the libraries in LIBDIR
# (LINK, the platform library alone unless given), then runs it with a state root of its own.
# Optional: RUN_ENV (more NAME=value settings for the run), RECORD and RECORD_EXPECT (a file
# the run writes and the file it must equal).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
set(include_flags -I${INCLUDE})
foreach(dir ${EXTRA_INCLUDES})
  list(APPEND include_flags -I${dir})
endforeach()
if(NOT DEFINED LINK)
  set(LINK -lplatform)
endif()
execute_process(COMMAND ${CXX} ${FLAGS} ${include_flags} ${SOURCE} -o ${WORK}/consumer
                        -L${LIBDIR} ${LINK} -Wl,-rpath,${LIBDIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program does not compile against its headers and libraries")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINLAYER_ROOT=${WORK}/root ${RUN_ENV} ${WORK}/consumer
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the outside program failed: ${rc}")
endif()
if(DEFINED RECORD)
  file(READ ${RECORD} got)
  file(READ ${RECORD_EXPECT} want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "the record differs:\n${got}\nexpected:\n${want}")
  endif()
  message("record: as expected")
endif()
