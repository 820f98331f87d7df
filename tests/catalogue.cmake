mb_add_test(commands_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/commands_test.cpp)
mb_add_test(last_map_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/last_map_test.cpp)
mb_add_test(map_order_test ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/map_order_test.cpp LIBS ${CMAKE_DL_LIBS})

# The screens cannot include dos/ nor the swap's safeguards: a source built
# with the browser's and the launcher's include roots fails on its include of
# dos/dos.h, or of safekeeping/journal.h after the shared values it may name
# (and on nothing else).
foreach(screens browser launch)
  foreach(hidden dos:dos/dos.h:4 safekeeping:safekeeping/journal.h:7)
    string(REPLACE ":" ";" hidden "${hidden}")
    list(GET hidden 0 folder)
    list(GET hidden 1 header)
    list(GET hidden 2 line)
    set(probe ${folder}_hidden_from_${screens})
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL
      ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/${folder}_hidden_probe.cpp)
    target_link_libraries(${probe} PRIVATE mb_${screens})
    add_test(NAME ${probe}
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${probe})
    set_tests_properties(${probe} PROPERTIES
      PASS_REGULAR_EXPRESSION "${folder}_hidden_probe.cpp:${line}:[0-9]+: fatal error: (${header}: No such file or directory|'${header}' file not found)")
  endforeach()
endforeach()
