# Writes the AppStream metainfo from its template. The web site and the screenshots it serves are
# named only when a web site is given; an empty one leaves both out (AppStream allows it).
# Included by data/CMakeLists.txt, and run on its own by the install test with both kinds:
#   cmake -DTEMPLATE=in -DOUTPUT=out -DQUORVANE_APP_ID=id -DPROJECT_VERSION=v
#         -DQUORVANE_RELEASE_DATE=d -DQUORVANE_HOMEPAGE_URL=url -P cmake/Metainfo.cmake
function(quorvane_write_metainfo template output homepage)
  set(QUORVANE_METAINFO_HOMEPAGE "")
  set(QUORVANE_METAINFO_SCREENSHOTS "")
  if(homepage)
    set(QUORVANE_METAINFO_HOMEPAGE "  <url type=\"homepage\">${homepage}</url>\n")
    string(CONCAT QUORVANE_METAINFO_SCREENSHOTS
      "  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>The image links of a search, listed</caption>\n"
      "      <image>${homepage}screenshots/links.png</image>\n"
      "    </screenshot>\n"
      "    <screenshot>\n"
      "      <caption>A download with its files and its failures</caption>\n"
      "      <image>${homepage}screenshots/download.png</image>\n"
      "    </screenshot>\n"
      "  </screenshots>\n")
  endif()
  configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quorvane_write_metainfo("${TEMPLATE}" "${OUTPUT}" "${QUORVANE_HOMEPAGE_URL}")
endif()
