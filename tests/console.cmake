mb_add_test(screen_test ${CMAKE_CURRENT_SOURCE_DIR}/console/screen_test.cpp)
mb_add_test(key_decoder_test ${CMAKE_CURRENT_SOURCE_DIR}/console/key_decoder_test.cpp)
mb_add_test(renderer_test ${CMAKE_CURRENT_SOURCE_DIR}/console/renderer_test.cpp LIBS Vterm::vterm)
mb_add_test(cp437_test ${CMAKE_CURRENT_SOURCE_DIR}/console/cp437_test.cpp)
