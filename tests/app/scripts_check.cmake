# scripts/test and scripts/demo recovering from what a new user's first
# tries leave behind, each case once, in a temporary clone: the real scripts
# over a stand-in project (scripts_standin/) that has nothing to compile.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P scripts_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
# Nobody else may enter the work directory, as with a clone in /root (mode
# 0700): a case that hands a clone to another user must place it elsewhere.
file(MAKE_DIRECTORY ${WORK_DIR})
file(CHMOD ${WORK_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# A fresh clone: the scripts and the stand-in project.
function(make_clone clone)
  file(COPY ${SOURCE_DIR}/scripts DESTINATION ${clone})
  file(COPY ${SOURCE_DIR}/tests/app/scripts_standin/ DESTINATION ${clone})
endfunction()

# A fresh directory of its own under /tmp, in shared, for a clone that
# another user must reach (the work directory is closed to them).
function(make_shared_directory)
  execute_process(COMMAND mktemp -d /tmp/mapbrowser-scripts-XXXXXX
                  OUTPUT_VARIABLE made OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${made} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                 WORLD_READ WORLD_EXECUTE)
  set(shared "${made}" PARENT_SCOPE)
endfunction()

# Runs a command in the clone with none of the caller's build settings (the
# landing run sets BUILD_DIR) and no installs; sets status and out.
function(run_in clone)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=BUILD_DIR --unset=DEMO_DIR MB_SKIP_INSTALL=1 FUZZ_SECONDS=1 ${ARGN}
    WORKING_DIRECTORY ${clone} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

# 1. build/ configured with the tests off (the workaround for a failing
# install line): scripts/test turns them on and runs them.
set(clone ${WORK_DIR}/tests-off)
make_clone(${clone})
run_in(${clone} ${CMAKE_COMMAND} -S . -B build -DBUILD_TESTING=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the stand-in failed:\n${out}")
endif()
run_in(${clone} ${clone}/scripts/test)
if(NOT status EQUAL 0 OR NOT EXISTS ${clone}/build/tests-ran)
  message(FATAL_ERROR "scripts/test did not run the tests of a build/ configured without them (${status}):\n${out}")
endif()
message(STATUS "tests off in build/: scripts/test configured them on and ran them")
if(NOT out MATCHES "Skipped in build:\n  skips: needs what is not here\n")
  message(FATAL_ERROR "scripts/test did not name the skipped test with its reason:\n${out}")
endif()
message(STATUS "a skipped test: scripts/test names it with its reason")

# 2. A project with no test at all: a failure, not a pass.
set(clone ${WORK_DIR}/no-tests)
make_clone(${clone})
file(WRITE ${clone}/no-tests "")
run_in(${clone} ${clone}/scripts/test)
if(status EQUAL 0 OR NOT out MATCHES "No tests were found")
  message(FATAL_ERROR "scripts/test passed without a test (${status}):\n${out}")
endif()
message(STATUS "no tests: scripts/test fails (${status})")

# 3. build/ left with a cache and no build files by a configure that failed:
# scripts/demo configures it again, builds and starts the browser.
set(clone ${WORK_DIR}/failed-configure)
make_clone(${clone})
run_in(${clone} ${CMAKE_COMMAND} -E env STANDIN_FAIL_CONFIGURE=1 ${CMAKE_COMMAND} -S . -B build)
if(status EQUAL 0 OR NOT EXISTS ${clone}/build/CMakeCache.txt OR EXISTS ${clone}/build/Makefile)
  message(FATAL_ERROR "the failed configure did not leave a cache without build files:\n${out}")
endif()
run_in(${clone} ${clone}/scripts/demo)
if(NOT status EQUAL 0 OR NOT out MATCHES "browser ran in ${clone}/demo-game\n")
  message(FATAL_ERROR "scripts/demo did not recover from a failed configure (${status}):\n${out}")
endif()
message(STATUS "cache without build files: scripts/demo configured again and started the browser")

# 4. Run as root in a clone that someone else owns (sudo scripts/test), with
# a build/ that an earlier run as root left: nothing of root's is left in it.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid EQUAL 0)
  message(STATUS "run as root in a user's clone: skipped (not root)")
  return()
endif()
# The clone goes in a fresh directory of its own under /tmp, which the
# owner can reach wherever this clone and its build tree are.
make_shared_directory()
set(clone ${shared}/owned)
make_clone(${clone})
run_in(${clone} ${CMAKE_COMMAND} -S . -B build)
execute_process(COMMAND chown -R nobody: ${clone})
execute_process(COMMAND chown root: ${clone}/build/CMakeCache.txt)
run_in(${clone} ${clone}/scripts/test)
execute_process(COMMAND find ${clone} -user 0 OUTPUT_VARIABLE owned_by_root)
set(ran_tests FALSE)
if(EXISTS ${clone}/build/tests-ran)
  set(ran_tests TRUE)
endif()
file(REMOVE_RECURSE ${shared})
if(NOT status EQUAL 0 OR NOT ran_tests OR NOT owned_by_root STREQUAL "")
  message(FATAL_ERROR "scripts/test as root in a user's clone (${status}); root's files:\n${owned_by_root}\n${out}")
endif()
message(STATUS "run as root in a user's clone: built and tested as its owner, no file of root's left")

# 5. scripts/demo on a machine without CMake or a compiler (a PATH that has
# neither): root is told the apt-get line, a user who may not use sudo the
# line to run as root.
make_shared_directory()
set(clone ${shared}/bare)
make_clone(${clone})
file(MAKE_DIRECTORY ${shared}/bin)
foreach(tool env bash dirname basename id tr grep stat)
  unset(tool_path)
  find_program(tool_path ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${tool_path} ${shared}/bin/${tool} SYMBOLIC)
endforeach()
set(bare_path "PATH=${shared}/bin")
run_in(${clone} env ${bare_path} bash scripts/demo)
set(root_status "${status}")
set(root_out "${out}")
execute_process(COMMAND chown -R nobody: ${clone})
run_in(${clone} setpriv --reuid=nobody --regid=nogroup --clear-groups env ${bare_path} bash scripts/demo)
file(REMOVE_RECURSE ${shared})
function(expect_install_line who code text wanted)
  string(FIND "${text}" "${wanted}" at)
  if(code EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "scripts/demo without CMake, as ${who} (${code}), should say \"${wanted}\":\n${text}")
  endif()
endfunction()
expect_install_line(root "${root_status}" "${root_out}" "install them with: apt-get install cmake g++")
expect_install_line(nobody "${status}" "${out}" "install them as root with: apt-get install cmake g++")
message(STATUS "no CMake: scripts/demo gives root and a user without sudo each their install line")

# 6. A user who may not use sudo, whose build/ an earlier run as root left,
# is told the line to run as root, not one with sudo.
make_shared_directory()
set(clone ${shared}/left-by-root)
make_clone(${clone})
file(MAKE_DIRECTORY ${clone}/build)
execute_process(COMMAND chown -R nobody: ${clone})
execute_process(COMMAND chown root: ${clone}/build)
run_in(${clone} setpriv --reuid=nobody --regid=nogroup --clear-groups ${clone}/scripts/test)
file(REMOVE_RECURSE ${shared})
if(status EQUAL 0 OR NOT out MATCHES "give them back as root with: chown -R nobody: build\n" OR out MATCHES "sudo")
  message(FATAL_ERROR "scripts/test as a user without sudo, with root's build/ (${status}):\n${out}")
endif()
message(STATUS "root's build/: a user without sudo is told the line to run as root")
