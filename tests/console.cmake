mb_add_test(screen_test ${CMAKE_CURRENT_SOURCE_DIR}/console/screen_test.cpp)
