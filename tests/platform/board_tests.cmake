add_executable(board_tests
  ${CMAKE_CURRENT_LIST_DIR}/board_hid_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_simulated_test.cpp)
target_link_libraries(board_tests PRIVATE retrosig_board retrosig_test_fakes)
gtest_discover_tests(board_tests)
