# A browser in-process, its screens run as the program runs them up to the
# launcher and the quit.
set(MB_BROWSER_SUPPORT ${CMAKE_CURRENT_SOURCE_DIR}/browser/browser_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/browser/browser_screens.cpp)
mb_add_test(browser_page_view_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/page_view_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_cursor_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/cursor_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_help_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/help_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_mouse_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/mouse_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_find_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/find_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_page_keys_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/page_keys_test.cpp)

# The whole program on a pseudo-terminal, with a recording stand-in game
# (also run by the app's pty tests, tests/app.cmake).
add_executable(browser_ps_recorder ${CMAKE_CURRENT_SOURCE_DIR}/browser/ps_recorder.cpp)
set(MB_BROWSER_RUNS MB_BROWSER_PROGRAM=mapbrowser MB_PS_RECORDER=browser_ps_recorder)
# The program inside GNU screen (skipped where screen is not installed).
mb_add_pty_test(browser_gnu_screen_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/gnu_screen_pty_test.cpp
  ${MB_BROWSER_SUPPORT} RUNS ${MB_BROWSER_RUNS})
# The bar moved to another page (a find, the start's --select), then a key.
mb_add_pty_test(browser_bar_move_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/bar_move_pty_test.cpp
  ${MB_BROWSER_SUPPORT} RUNS ${MB_BROWSER_RUNS})
