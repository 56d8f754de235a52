# Windows' key states, against the real user32 of the system they run on (Wine here): keys are
# given with SendInput, as a keyboard would give them.
add_executable(windows_keys_test
  ${CMAKE_CURRENT_LIST_DIR}/key_state_raw_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_state_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_keyboard_test.cpp)
target_link_libraries(windows_keys_test PRIVATE retrosig_keys_windows retrosig_test_fakes)
gtest_discover_tests(windows_keys_test)
