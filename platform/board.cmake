# The VM110 board's backends and the factory the app calls at start-up.
# The kernel's HID layer ignores this board, so on Linux only hidapi's libusb backend sees it.
if(WIN32 AND RETROSIG_CORE_ONLY)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(HIDAPI IMPORTED_TARGET hidapi)
  endif()
elseif(WIN32)
  # The Windows program always drives the board itself (packaging/windows/hidapi.sh builds hidapi).
  pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi)
else()
  pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-libusb)
endif()

add_library(retrosig_board STATIC
  ${CMAKE_CURRENT_LIST_DIR}/board_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_simulated.cpp)
target_include_directories(retrosig_board PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_board PUBLIC retrosig_scan retrosig_settings)

if(HIDAPI_FOUND)
  target_sources(retrosig_board PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/board_hid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hid_transport_hidapi.cpp)
  target_compile_definitions(retrosig_board PRIVATE RETROSIG_BOARD_HID)
  if(WIN32)
    # Built here and shipped beside the program.
    target_sources(retrosig_board PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hidapi_linked.cpp)
    target_link_libraries(retrosig_board PRIVATE PkgConfig::HIDAPI)
  else()
    # The system's library, loaded when a board is first looked for (a package dependency).
    target_sources(retrosig_board PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hidapi_loaded_posix.cpp)
    target_include_directories(retrosig_board PRIVATE ${HIDAPI_INCLUDE_DIRS})
    target_link_libraries(retrosig_board PRIVATE ${CMAKE_DL_LIBS})
  endif()
endif()

if(WIN32)
  target_sources(retrosig_board PRIVATE ${CMAKE_CURRENT_LIST_DIR}/board_k8055_dll.cpp)
endif()
