# The swap's safeguards: the rename journal's format and its undo at start,
# the directory lock.
mb_add_test(safekeeping_journal_test ${CMAKE_CURRENT_SOURCE_DIR}/safekeeping/journal_test.cpp)

# The directory lock against what is left under its file's name, and many
# starts at once through every view of a directory.
mb_add_test(safekeeping_directory_lock_test ${CMAKE_CURRENT_SOURCE_DIR}/safekeeping/directory_lock_test.cpp)

# The host calls' results: the errno that stopped each, none when it worked.
mb_add_test(safekeeping_host_calls_test ${CMAKE_CURRENT_SOURCE_DIR}/safekeeping/host_calls_test.cpp)
