add_executable(fake_game ${CMAKE_CURRENT_SOURCE_DIR}/dos/fake_game.cpp)

mb_add_test(dos_names_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/names_test.cpp)
mb_add_test(dos_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/dos_test.cpp)
target_compile_definitions(dos_test PRIVATE FAKE_GAME_PATH="$<TARGET_FILE:fake_game>")
add_dependencies(dos_test fake_game)
