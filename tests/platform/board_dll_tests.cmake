# The maker's DLL path of the board, against a stand-in k8055d.dll of our own (never the
# maker's file), built beside the test program where Windows looks for it first.
add_library(k8055d_stand_in SHARED ${CMAKE_CURRENT_LIST_DIR}/k8055d_stand_in.cpp)
set_target_properties(k8055d_stand_in PROPERTIES OUTPUT_NAME k8055d PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# 32-bit __stdcall names are exported undecorated, as the maker's library exports them; no
# runtime DLL of the compiler is needed beside it.
target_link_options(k8055d_stand_in PRIVATE -Wl,--kill-at -static-libgcc -static-libstdc++)

add_executable(board_dll_test ${CMAKE_CURRENT_LIST_DIR}/board_k8055_dll_test.cpp)
set_target_properties(board_dll_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(board_dll_test PRIVATE retrosig_board GTest::gtest_main)
add_dependencies(board_dll_test k8055d_stand_in)
gtest_discover_tests(board_dll_test)
