# The key state behind scan/key_state.h: one backend per platform, picked by MakeKeyState.
add_library(retrosig_keys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key_state_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_state_events.cpp)
target_include_directories(retrosig_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_keys PUBLIC Qt6::Gui)

if(WIN32)
  target_sources(retrosig_keys PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_state_win32.cpp)
  target_compile_definitions(retrosig_keys PRIVATE RETROSIG_KEYS_WIN32)
elseif(UNIX AND NOT APPLE)
  # Debian: libxcb1-dev, x11proto-dev for the keysym names, libx11-dev for the display name.
  pkg_check_modules(RETROSIG_XCB REQUIRED IMPORTED_TARGET xcb x11)
  target_sources(retrosig_keys PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_state_x11.cpp)
  target_link_libraries(retrosig_keys PUBLIC PkgConfig::RETROSIG_XCB)
  target_compile_definitions(retrosig_keys PRIVATE RETROSIG_KEYS_X11)
endif()
