add_executable(key_state_events_test ${CMAKE_CURRENT_LIST_DIR}/key_state_events_test.cpp)
target_link_libraries(key_state_events_test PRIVATE retrosig_keys Qt6::Widgets Qt6::Test
                      GTest::gtest)
add_test(NAME key_state_events COMMAND key_state_events_test)
set_tests_properties(key_state_events PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                     TIMEOUT 120)

if(UNIX AND NOT APPLE)
  # Starts its own Xvfb and presses real keys with xdotool; skips when either is missing.
  add_executable(key_state_x11_test ${CMAKE_CURRENT_LIST_DIR}/key_state_x11_test.cpp)
  target_link_libraries(key_state_x11_test PRIVATE retrosig_keys retrosig_testkit GTest::gtest
                        GTest::gtest_main
                        ${CMAKE_DL_LIBS})
  # Its recvmsg stands in front of libc's for libxcb, to count the socket reads.
  set_target_properties(key_state_x11_test PROPERTIES ENABLE_EXPORTS ON)
  add_test(NAME key_state_x11 COMMAND key_state_x11_test)
  set_tests_properties(key_state_x11 PROPERTIES LABELS xvfb TIMEOUT 300
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

if(UNIX AND NOT APPLE)
  # The key-state seam's contract: the fake everywhere, the X backends under an Xvfb of its own
  # (skipped, and said so, without Xvfb and xdotool).
  add_executable(key_state_contract_test ${CMAKE_CURRENT_LIST_DIR}/key_state_contract_test.cpp)
  target_link_libraries(key_state_contract_test PRIVATE retrosig_keys retrosig_testkit
                        GTest::gtest GTest::gtest_main)
  gtest_discover_tests(key_state_contract_test PROPERTIES LABELS xvfb TIMEOUT 300)
endif()
