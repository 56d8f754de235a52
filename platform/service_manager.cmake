# The system's service manager (Windows' Service Control Manager) for the headless station;
# the progress it is told and the command line it starts are plain logic, tested everywhere.
if(WIN32)
  set(retrosig_service_manager_backend ${CMAKE_CURRENT_LIST_DIR}/service_manager_windows.cpp)
else()
  set(retrosig_service_manager_backend ${CMAKE_CURRENT_LIST_DIR}/service_manager_posix.cpp)
endif()
add_library(retrosig_service_manager STATIC
  ${CMAKE_CURRENT_LIST_DIR}/service_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_command_line.cpp
  ${retrosig_service_manager_backend})
target_include_directories(retrosig_service_manager PUBLIC ${PROJECT_SOURCE_DIR})
