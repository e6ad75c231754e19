# Each case copies src/, the layer table and the links of the tree to a folder of its own, plants
# one breach and runs the layer check on the copy: the check must fail with exactly one breach,
# reported with the expected text. The first case plants nothing and must pass, so a failure of
# the others comes from what they plant.
#   cmake -DQUORVANE_ROOT=<tree> -DLINKS_FILE=<file> -DCHECK_SCRIPT=<CheckLayers.cmake>
#         -DWORK_DIR=<scratch folder> -P planted_breaches.cmake
cmake_minimum_required(VERSION 3.25)
set(rule "(layer rule, docs/ARCHITECTURE.md)")
set(failures "")

# check_case(NAME <name> [LINE <n>] [INSERT <file> <text>] [NEW_FILE <file>] [LINK <line>]
#            [EXPECT <message>])
# INSERT puts text in as line n of file (1 by default); NEW_FILE adds an empty file; LINK adds a
# line to the links file. Without EXPECT the check must pass.
function(check_case)
  cmake_parse_arguments(ARG "" "NAME;LINE;NEW_FILE;LINK;EXPECT" "INSERT" ${ARGN})
  set(copy "${WORK_DIR}/${ARG_NAME}")
  file(REMOVE_RECURSE "${copy}")
  file(MAKE_DIRECTORY "${copy}/docs")
  file(COPY "${QUORVANE_ROOT}/src" DESTINATION "${copy}")
  file(COPY "${QUORVANE_ROOT}/docs/ARCHITECTURE.md" DESTINATION "${copy}/docs")
  file(COPY_FILE "${LINKS_FILE}" "${copy}/links.txt")

  if(ARG_INSERT)
    list(GET ARG_INSERT 0 target)
    list(GET ARG_INSERT 1 text)
    if(NOT ARG_LINE)
      set(ARG_LINE 1)
    endif()
    file(READ "${copy}/${target}" rest)
    set(head "")
    math(EXPR kept "${ARG_LINE} - 1")  # the lines before the planted one
    foreach(i RANGE 1 ${kept})
      if(kept EQUAL 0)
        break()
      endif()
      string(FIND "${rest}" "\n" end)
      if(end EQUAL -1)
        message(FATAL_ERROR "${ARG_NAME}: ${target} has fewer than ${ARG_LINE} lines")
      endif()
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" 0 ${end} line)
      string(SUBSTRING "${rest}" ${end} -1 rest)
      string(APPEND head "${line}")
    endforeach()
    file(WRITE "${copy}/${target}" "${head}${text}\n${rest}")
  endif()
  if(ARG_NEW_FILE)
    file(WRITE "${copy}/${ARG_NEW_FILE}" "")
  endif()
  if(ARG_LINK)
    file(APPEND "${copy}/links.txt" "${ARG_LINK}\n")
  endif()

  execute_process(
    COMMAND ${CMAKE_COMMAND} -DQUORVANE_ROOT=${copy} -DLINKS_FILE=${copy}/links.txt
            -P ${CHECK_SCRIPT}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(problem "")
  if(NOT ARG_EXPECT)
    if(NOT status EQUAL 0)
      set(problem "the check failed on an unchanged copy:\n${output}")
    endif()
  elseif(status EQUAL 0)
    set(problem "the check passed; expected: ${ARG_EXPECT}")
  else()
    string(FIND "${output}" "${ARG_EXPECT}\n" at)
    if(at EQUAL -1 OR NOT output MATCHES "1 breach\\(es\\) of the layer rule")
      set(problem "expected only: ${ARG_EXPECT}\ngot:\n${output}")
    endif()
  endif()
  if(problem)
    set(failures "${failures}${ARG_NAME}: ${problem}\n" PARENT_SCOPE)
    message(NOTICE "FAIL ${ARG_NAME}")
  else()
    file(REMOVE_RECURSE "${copy}")
    message(NOTICE "ok   ${ARG_NAME}")
  endif()
endfunction()

check_case(NAME unchanged)
check_case(NAME net_includes_the_window
  INSERT src/net/transfer.cpp "#include \"app/tform1.h\""
  EXPECT "src/net/transfer.cpp:1: includes app/tform1.h, but net may use only common ${rule}")
check_case(NAME core_header_includes_a_layer_beside_it
  INSERT src/search/search_run.h "#include \"download/download_batch.h\""
  EXPECT "src/search/search_run.h:1: includes download/download_batch.h, but search may use only common, htmlparser, net ${rule}")
# Far into a file whose lines hold the characters CMake's lists treat specially.
check_case(NAME the_line_is_counted_right LINE 60
  INSERT src/net/transfer.cpp "#include \"download/download_to_file.h\""
  EXPECT "src/net/transfer.cpp:60: includes download/download_to_file.h, but net may use only common ${rule}")
check_case(NAME a_relative_path_is_followed
  INSERT src/common/text.cpp "#  include \"../net/transfer.h\""
  EXPECT "src/common/text.cpp:1: includes ../net/transfer.h, but common may use no other library ${rule}")
check_case(NAME the_command_line_includes_the_window
  INSERT src/cli/cli_main.cpp "#include \"app/tform1.h\""
  EXPECT "src/cli/cli_main.cpp:1: includes app/tform1.h, but cli may use only common, net, update, search, download ${rule}")
check_case(NAME the_core_includes_qt
  INSERT src/download/download_thread.cpp "#include <QThread>"
  EXPECT "src/download/download_thread.cpp:1: includes <QThread>, but download is Qt-free ${rule}")
check_case(NAME a_library_without_a_row NEW_FILE src/extra/extra.cpp
  EXPECT "src/extra has no row in the layer table ${rule}")
check_case(NAME a_link_the_table_does_not_allow LINK "net: common app"
  EXPECT "src/net/CMakeLists.txt: links app, but net may use only common ${rule}")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
