mb_add_test(commands_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/commands_test.cpp)
mb_add_test(last_map_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/last_map_test.cpp)
mb_add_test(map_order_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/map_order_test.cpp LIBS ${CMAKE_DL_LIBS})

# The screens cannot include dos/: a source built with the browser's and the
# launcher's include roots fails on its include of dos/dos.h (and on nothing
# else).
foreach(screens browser launch)
  add_library(dos_hidden_from_${screens} OBJECT EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/dos_hidden_probe.cpp)
  target_link_libraries(dos_hidden_from_${screens} PRIVATE mb_${screens})
  add_test(NAME dos_hidden_from_${screens}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dos_hidden_from_${screens})
  set_tests_properties(dos_hidden_from_${screens} PROPERTIES
    PASS_REGULAR_EXPRESSION "dos_hidden_probe.cpp:4:[0-9]+: fatal error: (dos/dos.h: No such file or directory|'dos/dos.h' file not found)")
endforeach()
