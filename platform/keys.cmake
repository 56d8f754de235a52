# The key state behind scan/key_state.h: one backend per platform, picked by MakeKeyState.
add_library(retrosig_keys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key_state_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_state_events.cpp)
target_include_directories(retrosig_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_keys PUBLIC retrosig_scan Qt6::Gui)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/keys_windows.cmake)
  target_link_libraries(retrosig_keys PUBLIC retrosig_keys_windows)
  target_compile_definitions(retrosig_keys PRIVATE RETROSIG_KEYS_WIN32)
elseif(UNIX AND NOT APPLE)
  # Debian: libxcb1-dev, libxcb-xinput-dev for raw key events, x11proto-dev for the keysym
  # names, libx11-dev for the display name.
  pkg_check_modules(RETROSIG_XCB REQUIRED IMPORTED_TARGET xcb xcb-xinput x11)
  target_sources(retrosig_keys PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_state_x11.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_state_xi2.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_key_codes.cpp)
  target_link_libraries(retrosig_keys PUBLIC PkgConfig::RETROSIG_XCB)
  target_compile_definitions(retrosig_keys PRIVATE RETROSIG_KEYS_X11)
endif()

# The front ends' waiting event pass; QtCore only, so a front end without a window can use it.
add_library(retrosig_event_wait STATIC ${CMAKE_CURRENT_LIST_DIR}/event_wait.cpp)
target_include_directories(retrosig_event_wait PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_event_wait PUBLIC Qt6::Core)
