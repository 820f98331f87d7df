mb_add_test(commands_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/commands_test.cpp)
