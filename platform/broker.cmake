# The MQTT broker's link: libmosquitto, on Windows too (packaging/windows/mosquitto.sh builds it
# there, with TLS against OpenSSL, and the zip carries their DLLs).
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
find_package(Threads REQUIRED)
if(WIN32)
  set(retrosig_socket_words ${CMAKE_CURRENT_LIST_DIR}/socket_error_words_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_authorities_windows.cpp)
else()
  set(retrosig_socket_words ${CMAKE_CURRENT_LIST_DIR}/socket_error_words_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_authorities_posix.cpp)
endif()
add_library(retrosig_broker STATIC ${CMAKE_CURRENT_LIST_DIR}/broker_mosquitto.cpp
  ${retrosig_socket_words})
target_include_directories(retrosig_broker PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(retrosig_broker PUBLIC retrosig_scan retrosig_settings Qt6::Core)
target_link_libraries(retrosig_broker PRIVATE Threads::Threads)
if(WIN32)
  # Built here and shipped beside the program.
  target_sources(retrosig_broker PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mosquitto_linked.cpp)
  target_link_libraries(retrosig_broker PRIVATE PkgConfig::MOSQUITTO)
else()
  # The system's library, loaded when a broker link is first made (a package dependency): a
  # station without MQTT loads neither it nor the TLS libraries behind it.
  target_sources(retrosig_broker PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mosquitto_loaded_posix.cpp)
  target_include_directories(retrosig_broker PRIVATE ${MOSQUITTO_INCLUDE_DIRS})
  target_link_libraries(retrosig_broker PRIVATE ${CMAKE_DL_LIBS})
endif()
