# Program-level tests: the command line, the demo, the whole program on a
# pseudo-terminal.

# A browser in-process, its screens run through the program's dispatch loop.
set(MB_PROGRAM_SUPPORT ${CMAKE_CURRENT_SOURCE_DIR}/browser/browser_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/program_screens.cpp)

mb_add_test(options_test ${CMAKE_CURRENT_SOURCE_DIR}/app/options_test.cpp)

# The whole program on a pseudo-terminal, playing and quitting, with the
# browser's recording stand-in game (MB_BROWSER_RUNS, tests/browser.cmake);
# the first also under a shell's job control.
mb_add_pty_test(program_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/program_pty_test.cpp
  ${MB_PROGRAM_SUPPORT} RUNS ${MB_BROWSER_RUNS} MB_JOB_SHELL=job_shell)
# A launch that cannot play, and one that plays.
mb_add_pty_test(launch_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/launch_pty_test.cpp
  ${MB_PROGRAM_SUPPORT} RUNS ${MB_BROWSER_RUNS})
# Pastes, clicks and keys that must not reach the game or play a map.
mb_add_pty_test(stray_input_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/stray_input_pty_test.cpp
  ${MB_PROGRAM_SUPPORT} RUNS ${MB_BROWSER_RUNS})

mb_add_test(make_demo_test ${CMAKE_CURRENT_SOURCE_DIR}/app/make_demo_test.cpp)
add_dependencies(make_demo_test make_demo ps_standin)
target_compile_definitions(make_demo_test PRIVATE
  MB_MAKE_DEMO="$<TARGET_FILE:make_demo>" MB_STANDIN_GAME="$<TARGET_FILE:ps_standin>")

mb_add_test(demo_test ${CMAKE_CURRENT_SOURCE_DIR}/app/demo_test.cpp)
add_dependencies(demo_test mapbrowser make_demo ps_standin)
target_compile_definitions(demo_test PRIVATE
  MB_MAKE_DEMO="$<TARGET_FILE:make_demo>" MB_STANDIN_GAME="$<TARGET_FILE:ps_standin>"
  MB_DEMO_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/demo" MB_BUILD_DIR="${CMAKE_BINARY_DIR}")

mb_add_test(arguments_test ${CMAKE_CURRENT_SOURCE_DIR}/app/arguments_test.cpp)
add_dependencies(arguments_test mapbrowser)
target_compile_definitions(arguments_test PRIVATE MB_PROGRAM="$<TARGET_FILE:mapbrowser>")

# Configure, install and package with the test tools hidden, as on a
# player's machine.
add_test(NAME install_without_test_tools
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
          -P ${CMAKE_CURRENT_SOURCE_DIR}/app/install_check.cmake)
set_tests_properties(install_without_test_tools PROPERTIES TIMEOUT 600)

# The dispatch loop's ways out, in-process on a scripted keyboard.
mb_add_test(run_ends_test ${CMAKE_CURRENT_SOURCE_DIR}/app/run_ends_test.cpp
  ${MB_PROGRAM_SUPPORT})

# The browser's screens that play and quit, in-process: the keys and the
# mouse that launch, the launch prompt, the credit panel.
mb_add_test(launch_quit_test ${CMAKE_CURRENT_SOURCE_DIR}/app/launch_quit_test.cpp ${MB_PROGRAM_SUPPORT})
mb_add_test(mouse_launch_test ${CMAKE_CURRENT_SOURCE_DIR}/app/mouse_launch_test.cpp ${MB_PROGRAM_SUPPORT})

# A browser killed during a game, and a second browser in its directory.
mb_add_test(kill_and_lock_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/kill_and_lock_pty_test.cpp)
add_dependencies(kill_and_lock_pty_test mapbrowser)
target_compile_definitions(kill_and_lock_pty_test PRIVATE MB_PROGRAM="$<TARGET_FILE:mapbrowser>")

# scripts/test and scripts/demo recovering from a first run's leftovers, over
# a stand-in project.
add_test(NAME scripts_recover
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/scripts_check
          -P ${CMAKE_CURRENT_SOURCE_DIR}/app/scripts_check.cmake)
set_tests_properties(scripts_recover PROPERTIES TIMEOUT 300)

# The map swap where the world does not behave, on this file system, on FAT
# through FUSE and through a bind mount.
mb_add_test(swap_situations_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/swap_situations_pty_test.cpp)
add_dependencies(swap_situations_pty_test mapbrowser)
target_compile_definitions(swap_situations_pty_test PRIVATE MB_PROGRAM="$<TARGET_FILE:mapbrowser>")

# The DOS side as the whole browser meets it: what the next start makes of
# the rename journal, the browser's own files, the launch on a disk that does
# not behave. The rename journal as the browser's start and REN meet it.
mb_add_test(journal_browser_test ${CMAKE_CURRENT_SOURCE_DIR}/app/journal_browser_test.cpp
  ${MB_PROGRAM_SUPPORT})

# The browser's own written files against planted links, and start-up
# listings that cannot be made whole (a failing directory read, a full disk).
mb_add_test(dos_safe_writes_test ${CMAKE_CURRENT_SOURCE_DIR}/app/safe_writes_test.cpp
  ${MB_PROGRAM_SUPPORT} LIBS ${CMAKE_DL_LIBS})

# The launch and the file services when the disk does not behave (fsync and
# write stood in for), modes under the usual umask, the no-replace rename.
mb_add_test(dos_swap_faults_test ${CMAKE_CURRENT_SOURCE_DIR}/app/swap_faults_test.cpp
  ${MB_PROGRAM_SUPPORT} LIBS ${CMAKE_DL_LIBS})

# Back to a map on a real terminal: L, --last, --select, and --order's pages.
mb_add_test(back_to_map_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/back_to_map_pty_test.cpp)
add_dependencies(back_to_map_pty_test mapbrowser)
target_compile_definitions(back_to_map_pty_test PRIVATE MB_PROGRAM="$<TARGET_FILE:mapbrowser>")

# A directory other users may add files to, played as a real user the test
# makes while another one's files lie in it.
mb_add_test(shared_directory_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/app/shared_directory_pty_test.cpp)
add_dependencies(shared_directory_pty_test mapbrowser)
target_compile_definitions(shared_directory_pty_test PRIVATE MB_PROGRAM="$<TARGET_FILE:mapbrowser>")
