# scanlink_test(<name> LABEL <label> SOURCES ... LIBS ... [TIMEOUT s])
# One GoogleTest executable per subsystem; every case becomes a CTest test with a
# label and a short time-out so a hung case fails fast instead of stalling CI.
# The executable also runs once as a whole (<name>.whole, label "whole"), so a
# case that leaves state behind for the next one is caught too.
function(scanlink_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # Instrumented code runs many times slower (an exhaustive check of a vector
  # kernel takes half a minute under ASan alone), and a busy machine slows it
  # again: the time-out is there for hangs, not for speed.
  if(SCANLINK_SANITIZE OR SCANLINK_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 5")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main scanlink_warnings)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  add_test(NAME ${name}.whole COMMAND ${name})
  set_tests_properties(${name}.whole PROPERTIES LABELS "${T_LABEL};whole" TIMEOUT 600)
endfunction()
