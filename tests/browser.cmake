set(MB_BROWSER_SUPPORT ${CMAKE_CURRENT_SOURCE_DIR}/browser/browser_support.cpp)
mb_add_test(browser_page_view_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/page_view_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_cursor_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/cursor_test.cpp ${MB_BROWSER_SUPPORT})
mb_add_test(browser_screens_test ${CMAKE_CURRENT_SOURCE_DIR}/browser/screens_test.cpp ${MB_BROWSER_SUPPORT})
