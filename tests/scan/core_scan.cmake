# Unit tests of the Qt-free scan core, on the fakes of tests/support.
foreach(name keyboard_source scan_run io24_source command_files heard_keys conditioned_sources
        feedback_recovery)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE retrosig_test_fakes)
  gtest_discover_tests(${name}_test)
endforeach()
