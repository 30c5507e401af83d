# qv_add_test(<name> SOURCES ... LIBS ... [TIMEOUT seconds]): one GoogleTest binary, its tests
# registered with CTest (300 s each unless given). Its main gives each test process a fresh state
# root of its own.
function(qv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest platform_test_main Threads::Threads)
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  # The optimised build runs the suite against optimised code; the tests' own code needs only
  # line tables for a failure's stack, and at -O2 with full debug information it took more than
  # twice as long to compile as at -O1 with line tables.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  # Value-parameterised tests are named by their generated names alone: the printed values held
  # addresses, which gave the tests another name in every build, so that ctest never knew how
  # long they take.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# qv_add_area_tests(<prefix> <dir> LIBS ...): one test binary per sub folder of <dir>,
# named <prefix>_<folder>_tests, from every .cpp in that folder.
function(qv_add_area_tests prefix dir)
  cmake_parse_arguments(T "" "" "LIBS;INCLUDES" ${ARGN})
  file(GLOB areas LIST_DIRECTORIES true ${dir}/*)
  foreach(area ${areas})
    if(IS_DIRECTORY ${area})
      file(GLOB srcs CONFIGURE_DEPENDS ${area}/*.cpp)
      if(srcs)
        get_filename_component(aname ${area} NAME)
        qv_add_test(${prefix}_${aname}_tests SOURCES ${srcs} LIBS ${T_LIBS} INCLUDES ${T_INCLUDES})
      endif()
    endif()
  endforeach()
endfunction()
