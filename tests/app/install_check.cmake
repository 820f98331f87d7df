# A player's build, install and package, with the README's own lines: the
# player's configure of a build/ that scripts/test configured first, the
# install and its undo, the Debian package and what Debian's checkers say of
# it, and (as root) an install as root that leaves the build its owner's.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P install_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text wanted what)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks \"${wanted}\":\n${text}")
  endif()
endfunction()

# The arguments of the first line in file that matches regex (its group 1).
function(arguments_of file regex out)
  file(STRINGS ${file} lines REGEX "${regex}")
  list(GET lines 0 line)
  string(REGEX REPLACE "${regex}" "\\1" line "${line}")
  separate_arguments(line UNIX_COMMAND "${line}")
  set(${out} ${line} PARENT_SCOPE)
endfunction()
arguments_of(${SOURCE_DIR}/scripts/test "^cmake -S \\. -B \"\\$build\" (.*) \\|\\| {$" tests_configure)
arguments_of(${SOURCE_DIR}/README.md "^    cmake -S \\. -B build (.*)$" player_configure)

# ---- the player's configure after scripts/test's, in the same directory
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${tests_configure})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${player_configure})
expect_in("${out}" "Tests and benchmarks left out: BUILD_TESTING is OFF" "the player's configure")
message(STATUS "after scripts/test's configure (${tests_configure}), the README's (${player_configure}) works")

# Without the test tools and without BUILD_TESTING=OFF, the configure step
# says what it left out, even where scripts/test's MB_REQUIRE_TESTS=ON was
# given to an earlier configure of the same directory (while the tools were
# there): it binds that configure run only.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/no-tools -DCMAKE_BUILD_TYPE=Release -DMB_REQUIRE_TESTS=ON)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/no-tools
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Vterm=ON)
expect_in("${out}" "Tests and benchmarks left out: GoogleTest (libgtest-dev) and libvterm (libvterm-dev) not found"
          "the configure step without the test tools")

run(${CMAKE_COMMAND} --build ${build} -j 4)

# ---- what an install puts in place
set(files usr/games/mapbrowser usr/share/doc/mapbrowser/changelog.gz usr/share/doc/mapbrowser/copyright
          usr/share/man/man6/mapbrowser.6.gz)
run(${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}/root ${CMAKE_COMMAND} --install ${build} --prefix /usr)
file(GLOB_RECURSE staged RELATIVE ${WORK_DIR}/root ${WORK_DIR}/root/*)
list(SORT staged)
if(NOT staged STREQUAL files)
  message(FATAL_ERROR "installed: ${staged}\nexpected: ${files}")
endif()
run(${WORK_DIR}/root/usr/games/mapbrowser --version)
message(STATUS "installed (${out}): ${staged}")
file(READ ${build}/installed_files.txt listed)
if(NOT listed STREQUAL "")
  message(FATAL_ERROR "a staged install was put on the uninstall list:\n${listed}")
endif()

# An install into a fresh prefix, and its undo: the README's lines. The
# install made every folder, the prefix too, so nothing is left.
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
run(${CMAKE_COMMAND} -P ${build}/uninstall.cmake)
foreach(f IN LISTS files)
  string(REGEX REPLACE "^usr/" "${prefix}/" f ${f})
  expect_in("${out}" "removed ${f}\n" "the uninstall")
endforeach()
if(EXISTS ${prefix})
  file(GLOB_RECURSE left LIST_DIRECTORIES true ${prefix}/*)
  message(FATAL_ERROR "the uninstall left ${prefix}, holding: ${left}")
endif()
run(${CMAKE_COMMAND} -P ${build}/uninstall.cmake)
expect_in("${out}" "Nothing to uninstall" "a second uninstall")
message(STATUS "cmake --install into a fresh prefix, then cmake -P build/uninstall.cmake: nothing left")

# A prefix with folders of its own: an empty games/ and a manual section
# holding another page stay, the folders the install made go.
set(shared ${WORK_DIR}/shared-prefix)
file(MAKE_DIRECTORY ${shared}/games ${shared}/share/man/man6)
file(WRITE ${shared}/share/man/man6/other.6 "")
run(${CMAKE_COMMAND} --install ${build} --prefix ${shared})
run(${CMAKE_COMMAND} -P ${build}/uninstall.cmake)
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${shared} ${shared}/*)
list(SORT left)
if(NOT left STREQUAL "games;share;share/man;share/man/man6;share/man/man6/other.6")
  message(FATAL_ERROR "the uninstall from a prefix with folders of its own left: ${left}")
endif()
message(STATUS "an uninstall keeps the folders that were there before: ${left}")

# A file the uninstall cannot remove (a folder stands in its place) is
# named, stays on the list, and the uninstall fails; once it can, it goes.
set(stuck ${WORK_DIR}/stuck-prefix)
run(${CMAKE_COMMAND} --install ${build} --prefix ${stuck})
file(REMOVE ${stuck}/games/mapbrowser)
file(WRITE ${stuck}/games/mapbrowser/inside "")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${build}/uninstall.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "an uninstall that could not remove a file exited 0:\n${out}")
endif()
expect_in("${out}" "Could not remove" "the failing uninstall")
file(REMOVE_RECURSE ${stuck}/games/mapbrowser)
file(WRITE ${stuck}/games/mapbrowser "")
run(${CMAKE_COMMAND} -P ${build}/uninstall.cmake)
expect_in("${out}" "removed ${stuck}/games/mapbrowser\n" "the uninstall once it can")
if(EXISTS ${stuck})
  message(FATAL_ERROR "the second uninstall left ${stuck}")
endif()
message(STATUS "an uninstall that cannot remove a file exits ${status}, and the next one finishes")

# ---- the package, first with the placeholder maintainer the README warns of
run(${CMAKE_COMMAND} --build ${build} --target package)
expect_in("${out}" "The package's maintainer is a placeholder" "the package step")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} "-DMB_PACKAGE_MAINTAINER=Jane Packager <jane@example.org>")
run(${CMAKE_COMMAND} --build ${build} --target package)
if(out MATCHES "placeholder")
  message(FATAL_ERROR "the package step with a real maintainer speaks of a placeholder:\n${out}")
endif()
file(GLOB debs ${build}/mapbrowser_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()
run(dpkg-deb --contents ${debs})
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" packaged "${out}")
string(REGEX REPLACE "\\./([^\n]*)\n" "\\1" packaged "${packaged}")
list(SORT packaged)
if(NOT packaged STREQUAL files)
  message(FATAL_ERROR "the package holds: ${packaged}\nexpected: ${files}")
endif()
message(STATUS "package contents:\n${out}")
run(dpkg-deb --field ${debs} Package Section Maintainer Depends Suggests Description)
message(STATUS "package fields:\n${out}")
foreach(field "Section: games" "Maintainer: Jane Packager <jane@example.org>" "Suggests: dosbox"
              "Depends: .*libc6" "Depends: .*libtinfo6" "Description: full-screen browser")
  if(NOT out MATCHES "${field}")
    message(FATAL_ERROR "the package lacks ${field}:\n${out}")
  endif()
endforeach()

# The copyright: LICENSE's holders and every line of its text.
run(sh -c "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ./usr/share/doc/mapbrowser/copyright" ${debs})
set(copyright "${out}")
expect_in("${copyright}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n" "the copyright")
expect_in("${copyright}" "Files: *\nCopyright: 2026 the mapbrowser developers\nLicense: Expat\n" "the copyright")
file(STRINGS ${SOURCE_DIR}/LICENSE license REGEX "^(Permission|THE SOFTWARE|SOFTWARE\\.)")
foreach(line IN LISTS license)
  expect_in("${copyright}" "\n ${line}\n" "the copyright")
endforeach()

# Debian's checkers, where installed (scripts/test installs them).
find_program(LINTIAN lintian)
if(LINTIAN)
  # Its scratch files go in the work directory, not the system's /tmp.
  file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK_DIR}/tmp ${LINTIAN} --pedantic -I ${debs}
                  OUTPUT_VARIABLE tags ERROR_VARIABLE ignored)
  if(tags MATCHES "(^|\n)[EW]: " OR tags MATCHES "hardening")
    message(FATAL_ERROR "lintian --pedantic -I:\n${tags}")
  endif()
  message(STATUS "lintian --pedantic -I: no error, warning or hardening tag\n${tags}")
else()
  message(STATUS "lintian not installed: the package is not checked")
endif()
find_program(MANDOC mandoc)
if(MANDOC)
  run(${MANDOC} -Tlint ${build}/man/mapbrowser.6)
  message(STATUS "mandoc -Tlint: clean")
endif()

# ---- as root: the README's install as root into a user's build
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid EQUAL 0)
  message(STATUS "an install as root into a user's build: skipped (not root)")
  return()
endif()
run(chown -R nobody: ${build})
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
run(${CMAKE_COMMAND} -P ${build}/uninstall.cmake)
execute_process(COMMAND find ${build} -user 0 OUTPUT_VARIABLE owned_by_root)
if(NOT owned_by_root STREQUAL "")
  message(FATAL_ERROR "root's install and uninstall left files of root's in the build:\n${owned_by_root}")
endif()
message(STATUS "cmake --install and uninstall as root into a user's build: no file of root's in it")
