add_executable(fake_game ${CMAKE_CURRENT_SOURCE_DIR}/dos/fake_game.cpp)

mb_add_test(dos_names_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/names_test.cpp)
mb_add_test(dos_command_line_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/command_line_test.cpp)
mb_add_test(dos_programs_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/programs_test.cpp)
mb_add_test(dos_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/dos_test.cpp)
# The host calls' results: the errno that stopped each, none when it worked.
mb_add_test(dos_host_calls_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/host_calls_test.cpp)
target_compile_definitions(dos_test PRIVATE FAKE_GAME_PATH="$<TARGET_FILE:fake_game>")
add_dependencies(dos_test fake_game)

# The DOS stand-in game is assembled when nasm is there; the test says so
# and skips when it or DOSBox is missing.
find_program(MB_NASM nasm)
if(MB_NASM)
  set(MB_FAKE_DOS_GAME ${CMAKE_CURRENT_BINARY_DIR}/fake_game.com)
  add_custom_command(OUTPUT ${MB_FAKE_DOS_GAME}
    COMMAND ${MB_NASM} -f bin -o ${MB_FAKE_DOS_GAME} ${CMAKE_CURRENT_SOURCE_DIR}/dos/fake_game.asm
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dos/fake_game.asm)
  add_custom_target(fake_dos_game DEPENDS ${MB_FAKE_DOS_GAME})
else()
  set(MB_FAKE_DOS_GAME "")
endif()
mb_add_test(dosbox_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/dosbox_test.cpp)
target_compile_definitions(dosbox_test PRIVATE FAKE_DOS_GAME_PATH="${MB_FAKE_DOS_GAME}")
if(MB_NASM)
  add_dependencies(dosbox_test fake_dos_game)
endif()

# The directory view kept in place, against a fresh read.
mb_add_test(dos_view_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/view_test.cpp)
target_compile_definitions(dos_view_test PRIVATE FAKE_GAME_PATH="$<TARGET_FILE:fake_game>")
add_dependencies(dos_view_test fake_game)

# The interpreter's smaller promises: a rename onto a directory's name, '-'
# in a DOS name, a bare ECHO.
mb_add_test(dos_interpreter_pins_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/interpreter_pins_test.cpp)

# The directory lock against what is left under its file's name, and many
# starts at once through every view of a directory.
mb_add_test(dos_directory_lock_test ${CMAKE_CURRENT_SOURCE_DIR}/dos/directory_lock_test.cpp)
