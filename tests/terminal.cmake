# The real terminal, end to end on pseudo-terminals, and the error report.
add_executable(terminal_probe ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_probe.cpp)
target_link_libraries(terminal_probe PRIVATE mb_console)

mb_add_test(terminal_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_test.cpp)
mb_add_test(terminal_kind_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_kind_test.cpp)
mb_add_test(raw_mode_refused_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/raw_mode_refused_test.cpp)

mb_add_test(terminal_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_pty_test.cpp)
add_dependencies(terminal_pty_test terminal_probe)
target_compile_definitions(terminal_pty_test PRIVATE MB_TERMINAL_PROBE="$<TARGET_FILE:terminal_probe>")

mb_add_test(error_report_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal/error_report_test.cpp)

# Job control as a shell does it, for the tests of stopping and continuing.
add_executable(job_shell ${CMAKE_CURRENT_SOURCE_DIR}/terminal/job_shell.cpp)
add_dependencies(terminal_pty_test job_shell)
target_compile_definitions(terminal_pty_test PRIVATE MB_JOB_SHELL="$<TARGET_FILE:job_shell>")
