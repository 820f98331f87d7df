mb_add_test(screen_test ${CMAKE_CURRENT_SOURCE_DIR}/console/screen_test.cpp)
mb_add_test(key_decoder_test ${CMAKE_CURRENT_SOURCE_DIR}/console/key_decoder_test.cpp)
mb_add_test(renderer_test ${CMAKE_CURRENT_SOURCE_DIR}/console/renderer_test.cpp LIBS Vterm::vterm)
mb_add_test(cp437_test ${CMAKE_CURRENT_SOURCE_DIR}/console/cp437_test.cpp)
mb_add_test(signals_test ${CMAKE_CURRENT_SOURCE_DIR}/console/signals_test.cpp)

# The real terminal, in-process on pseudo-terminals, and the error report.
mb_add_test(terminal_test ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_test.cpp)
mb_add_test(terminal_kind_test ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_kind_test.cpp)
mb_add_test(raw_mode_refused_test ${CMAKE_CURRENT_SOURCE_DIR}/console/raw_mode_refused_test.cpp)
mb_add_test(error_report_test ${CMAKE_CURRENT_SOURCE_DIR}/console/error_report_test.cpp)

# The real terminal end to end: a small program that shows a picture and
# echoes keys, also under a shell's job control.
add_executable(terminal_probe ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_probe.cpp)
target_link_libraries(terminal_probe PRIVATE mb_console)
mb_add_pty_test(terminal_pty_test ${CMAKE_CURRENT_SOURCE_DIR}/console/terminal_pty_test.cpp
  RUNS MB_TERMINAL_PROBE=terminal_probe MB_JOB_SHELL=job_shell)
