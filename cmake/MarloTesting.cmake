# marlo_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
# Tests that need the Firebird test servers carry the label "server" so they can be run alone
# (ctest -L server); they fail, never skip, when the servers are not up.
# marlo_tests builds just the tests (the sanitizer pass of tools/run-tests.sh does): every executable
# under tests/, however it was made, is added by marlo_add_test_executables at the end of tests/.
if(NOT TARGET marlo_tests)
  add_custom_target(marlo_tests)
endif()

function(marlo_add_test_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(marlo_tests ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    marlo_add_test_executables(${subdir})
  endforeach()
endfunction()

function(marlo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
