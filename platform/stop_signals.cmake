# The OS's requests to stop, as a Qt event: QtCore only, so any front end can use it.
if(WIN32)
  set(retrosig_stop_signals_backend ${CMAKE_CURRENT_LIST_DIR}/stop_signals_windows.cpp)
else()
  set(retrosig_stop_signals_backend ${CMAKE_CURRENT_LIST_DIR}/stop_signals_posix.cpp)
endif()
add_library(retrosig_stop_signals STATIC
  ${CMAKE_CURRENT_LIST_DIR}/stop_signals.h ${retrosig_stop_signals_backend})
target_include_directories(retrosig_stop_signals PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_stop_signals PUBLIC Qt6::Core)
