# Windows' key states: raw keyboard input, with GetAsyncKeyState behind it. No Qt, so the
# cross-compile builds them and tests them under Wine.
add_library(retrosig_keys_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key_state_raw_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_state_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_keyboard.cpp)
target_include_directories(retrosig_keys_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_keys_windows PUBLIC retrosig_scan user32)
