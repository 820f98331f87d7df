# The documents a package carries, made from the project's own files at
# configure time so that they cannot drift apart: Debian's changelog from
# CHANGELOG.md and its machine-readable copyright from LICENSE.

# mb_release_date(changelog version out): the date (YYYY-MM-DD) of the
# changelog's entry "## <version> (<date>)". A version without an entry
# stops the configure step, so a release cannot leave its changelog behind.
function(mb_release_date changelog version out)
  file(STRINGS ${changelog} headings REGEX "^## ")
  foreach(heading IN LISTS headings)
    if(heading MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$"
       AND CMAKE_MATCH_1 STREQUAL version)
      set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${changelog} has no entry \"## ${version} (YYYY-MM-DD)\" for this version")
endfunction()

# mb_debian_changelog(changelog package maintainer out): every entry in
# Debian's changelog format. A list item ("- ") becomes a "  * " item, and
# its continuation lines and plain paragraphs are indented to match.
function(mb_debian_changelog changelog package maintainer out)
  file(STRINGS ${changelog} lines)
  set(text "")
  set(body "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
      _mb_close_entry()
      execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 00:00:00"
                      OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${changelog}: cannot read the date of ${CMAKE_MATCH_1}")
      endif()
      string(APPEND text "${package} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
      set(trailer " -- ${maintainer}  ${when}\n")
    elseif(trailer STREQUAL "")
      # The file's own heading and introduction.
    elseif(line MATCHES "^- (.*)")
      string(APPEND body "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ +(.*)")
      string(APPEND body "    ${CMAKE_MATCH_1}\n")
    elseif(line STREQUAL "")
      string(APPEND body "\n")
    else()
      string(APPEND body "  ${line}\n")
    endif()
  endforeach()
  _mb_close_entry()
  file(WRITE ${out} "${text}")
endfunction()

# The entry read so far, with one blank line around its body.
macro(_mb_close_entry)
  if(NOT trailer STREQUAL "")
    string(STRIP "${body}" body)
    string(APPEND text "\n  ${body}\n\n${trailer}\n")
  endif()
  set(body "")
endmacro()

# mb_debian_copyright(license name out): LICENSE as a machine-readable
# copyright file, its copyright line and its text kept as they are.
function(mb_debian_copyright license name out)
  file(STRINGS ${license} lines)
  set(holders "")
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)")
      set(holders "${CMAKE_MATCH_1}")
    elseif(holders STREQUAL "")
      # The licence's title.
    elseif(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  if(holders STREQUAL "")
    message(FATAL_ERROR "${license} has no line \"Copyright (c) ...\"")
  endif()
  string(REGEX REPLACE "^ \\.\n" "" text "${text}")
  file(WRITE ${out} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${name}

Files: *
Copyright: ${holders}
License: Expat
${text}")
endfunction()
