# marlo_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
# Tests that need the Firebird test servers carry the label "server" so they can be run alone
# (ctest -L server); they fail, never skip, when the servers are not up.
# Every test binary is also a dependency of marlo_tests, so a build can make just the tests (the
# sanitizer pass of tools/run-tests.sh does).
if(NOT TARGET marlo_tests)
  add_custom_target(marlo_tests)
endif()

function(marlo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}")
  add_dependencies(marlo_tests ${name})
endfunction()
