# The layer rule, checked: every folder under src/ is a library with a row in the layer table of
# docs/ARCHITECTURE.md, which names the libraries it may use. A library includes its own headers
# and those of the libraries its row names, and links no other library; a library whose row says
# "no" in the Qt column includes no Qt header.
#
#   cmake -DQUORVANE_ROOT=<tree> [-DLINKS_FILE=<file>] [-DSTAMP=<file>] -P CheckLayers.cmake
#
# QUORVANE_ROOT holds src/ and docs/ARCHITECTURE.md. LINKS_FILE (written at configure time by
# cmake/LayerCheck.cmake) has a line "library: linked libraries..." for each library. STAMP is
# touched when the rule holds. Every breach is printed as
#   src/net/transfer.cpp:1: includes app/tform1.h, but net may use only common (layer rule, ...)
# and the script then fails.
cmake_minimum_required(VERSION 3.25)

if(NOT QUORVANE_ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: set QUORVANE_ROOT to the source tree")
endif()
set(table_file "${QUORVANE_ROOT}/docs/ARCHITECTURE.md")
set(rule_name "layer rule, docs/ARCHITECTURE.md")

# The table: rows "| `library` | layer | Qt | `used` `used` ... |".
file(STRINGS "${table_file}" rows REGEX "^\\| `[a-z_]+` \\|")
set(libraries "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^\\| `([a-z_]+)` \\|[^|]*\\|[ ]*(yes|no)[ ]*\\|([^|]*)\\|[ ]*$")
    message(FATAL_ERROR "${table_file}: a row of the layer table that cannot be read: ${row}")
  endif()
  set(library "${CMAKE_MATCH_1}")
  set(qt_${library} "${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "`[a-z_]+`" used "${CMAKE_MATCH_3}")
  string(REPLACE "`" "" used "${used}")
  set(uses_${library} "${used}")
  list(APPEND libraries "${library}")
endforeach()
if(NOT libraries)
  message(FATAL_ERROR "${table_file}: no layer table found (rows \"| `library` | layer | Qt | uses |\")")
endif()

set(breaches "")

# "net may use only common", "common may use no other library".
function(describe_uses library out)
  if(uses_${library})
    list(JOIN uses_${library} ", " names)
    set(${out} "${library} may use only ${names}" PARENT_SCOPE)
  else()
    set(${out} "${library} may use no other library" PARENT_SCOPE)
  endif()
endfunction()

# The library a quoted include names: its first folder when that is a library's folder, else the
# folder the path reaches from the including file's own (a path with ".." in it); empty for a
# file outside src/.
function(included_library include_path including_dir out)
  set(${out} "" PARENT_SCOPE)
  if(include_path MATCHES "^([a-z_]+)/")
    set(first "${CMAKE_MATCH_1}")
    if(IS_DIRECTORY "${QUORVANE_ROOT}/src/${first}")
      set(${out} "${first}" PARENT_SCOPE)
      return()
    endif()
  endif()
  get_filename_component(target "${include_path}" ABSOLUTE BASE_DIR "${including_dir}")
  file(RELATIVE_PATH relative "${QUORVANE_ROOT}/src" "${target}")
  if(relative MATCHES "^([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${QUORVANE_ROOT}/src" "${QUORVANE_ROOT}/src/*")
list(SORT folders)
foreach(library IN LISTS folders)
  if(NOT IS_DIRECTORY "${QUORVANE_ROOT}/src/${library}")
    continue()
  endif()
  if(NOT library IN_LIST libraries)
    list(APPEND breaches "src/${library} has no row in the layer table (${rule_name})")
    continue()
  endif()
  describe_uses(${library} uses_text)
  file(GLOB_RECURSE files RELATIVE "${QUORVANE_ROOT}" "${QUORVANE_ROOT}/src/${library}/*.h"
       "${QUORVANE_ROOT}/src/${library}/*.cpp" "${QUORVANE_ROOT}/src/${library}/*.in")
  list(SORT files)
  foreach(file IN LISTS files)
    file(READ "${QUORVANE_ROOT}/${file}" text)
    # One list element a line: the characters CMake's lists treat specially go first.
    string(REGEX REPLACE "[][;\\\\]" " " text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    get_filename_component(dir "${QUORVANE_ROOT}/${file}" DIRECTORY)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(path "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_1 STREQUAL "<")
        if(qt_${library} STREQUAL "no" AND path MATCHES "^Q[A-Za-z0-9_]*(/|$)")
          list(APPEND breaches
               "${file}:${number}: includes <${path}>, but ${library} is Qt-free (${rule_name})")
        endif()
        continue()
      endif()
      included_library("${path}" "${dir}" used)
      if(used AND NOT used STREQUAL library AND NOT used IN_LIST uses_${library})
        list(APPEND breaches "${file}:${number}: includes ${path}, but ${uses_text} (${rule_name})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(LINKS_FILE)
  file(STRINGS "${LINKS_FILE}" link_lines)
  foreach(line IN LISTS link_lines)
    if(NOT line MATCHES "^([a-z_]+):(.*)$")
      continue()
    endif()
    set(library "${CMAKE_MATCH_1}")
    separate_arguments(linked UNIX_COMMAND "${CMAKE_MATCH_2}")
    if(NOT library IN_LIST libraries)
      continue()  # reported above, as its folder
    endif()
    describe_uses(${library} uses_text)
    foreach(used IN LISTS linked)
      # Only the libraries of the table count; system and third-party ones are not ruled here.
      if(used IN_LIST libraries AND NOT used STREQUAL library AND NOT used IN_LIST uses_${library})
        list(APPEND breaches
             "src/${library}/CMakeLists.txt: links ${used}, but ${uses_text} (${rule_name})")
      endif()
    endforeach()
  endforeach()
endif()

if(breaches)
  list(LENGTH breaches count)
  list(JOIN breaches "\n" report)
  message(NOTICE "${report}")
  message(FATAL_ERROR "${count} breach(es) of the layer rule")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
