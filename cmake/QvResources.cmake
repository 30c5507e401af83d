# qv_add_resources(<target> <script.rc> [DEPENDS files...]): compiles the resource script with
# llvm-rc into the compiled .res form and puts it into the target's own file as the ELF section
# ".rsrc", where the platform layer's resource functions read it (for ordinary and data-file
# loads alike).
find_program(QV_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
find_program(QV_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)

function(qv_add_resources target script)
  cmake_parse_arguments(R "" "" "DEPENDS;INCLUDES" ${ARGN})
  get_filename_component(script ${script} ABSOLUTE)
  get_filename_component(script_dir ${script} DIRECTORY)
  get_filename_component(stem ${script} NAME_WE)
  get_filename_component(script_name ${script} NAME)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.res)
  set(include_flags /I ${script_dir} /I ${PROJECT_SOURCE_DIR}/cmake/rc)
  foreach(dir ${R_INCLUDES})
    list(APPEND include_flags /I ${dir})
  endforeach()
  add_custom_command(OUTPUT ${res}
                     # The script goes by its bare name (the command runs in its folder): an
                     # absolute path such as "/check/..." would read as the /C option.
                     COMMAND ${QV_LLVM_RC} /FO ${res} ${include_flags} ${script_name}
                     DEPENDS ${script} ${R_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/rc/qvrc.h
                     WORKING_DIRECTORY ${script_dir}
                     COMMENT "Compiling resources ${stem}.rc for ${target}")
  add_custom_target(${target}_resources DEPENDS ${res})
  add_dependencies(${target} ${target}_resources)
  # Relink when the resources change, so that the section below is put in again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${res})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${QV_OBJCOPY} --remove-section=.rsrc --add-section .rsrc=${res}
                             --set-section-flags .rsrc=readonly,contents $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()

# qv_compile_messages(<output.bin> <source.mc>): compiles a message source into the binary
# message table that a resource script takes in with a MESSAGETABLE statement.
function(qv_compile_messages output source)
  if(NOT TARGET qvmc)
    add_executable(qvmc ${PROJECT_SOURCE_DIR}/cmake/mc/qvmc.cpp)
  endif()
  get_filename_component(source ${source} ABSOLUTE)
  add_custom_command(OUTPUT ${output}
                     COMMAND qvmc ${source} ${output}
                     DEPENDS qvmc ${source}
                     COMMENT "Compiling messages ${source}")
endfunction()
