# The layer rule in the build (cmake/CheckLayers.cmake, against the table of docs/ARCHITECTURE.md):
# the target layer_check runs it whenever a source under src/, the table or the links change, and
# every library and program of src/ waits for it, so a wrong include fails any build before a
# single file of it is compiled. Include after the subsystems are added.

# The libraries each one links, as its target_link_libraries say (the table's libraries only; a
# generator expression's name is kept as it is).
set(layer_links "")
foreach(subsystem IN LISTS QUORVANE_SUBSYSTEMS)
  set(target ${subsystem})
  if(subsystem STREQUAL "cli")
    set(target quorvane-cli)  # cli builds the program, not a library
  endif()
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(linked ${target} LINK_LIBRARIES)
  set(used "")
  foreach(name IN LISTS linked)
    if(name IN_LIST QUORVANE_SUBSYSTEMS)
      list(APPEND used ${name})
    endif()
  endforeach()
  list(JOIN used " " used)
  string(APPEND layer_links "${subsystem}: ${used}\n")
endforeach()
set(QUORVANE_LAYER_LINKS ${PROJECT_BINARY_DIR}/layer_links.txt)
# Rewritten only when it changes, so a configure alone does not run the check again.
file(WRITE ${QUORVANE_LAYER_LINKS}.new "${layer_links}")
configure_file(${QUORVANE_LAYER_LINKS}.new ${QUORVANE_LAYER_LINKS} COPYONLY)

file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.in)
set(layer_stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(OUTPUT ${layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DQUORVANE_ROOT=${PROJECT_SOURCE_DIR}
          -DLINKS_FILE=${QUORVANE_LAYER_LINKS} -DSTAMP=${layer_stamp}
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
  DEPENDS ${layer_sources} ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md
          ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake ${QUORVANE_LAYER_LINKS}
  COMMENT "Checking the includes and links of src/ against the layer table of docs/ARCHITECTURE.md"
  VERBATIM)
add_custom_target(layer_check ALL DEPENDS ${layer_stamp})
foreach(subsystem IN LISTS QUORVANE_SUBSYSTEMS)
  set(target ${subsystem})
  if(subsystem STREQUAL "cli")
    set(target quorvane-cli)
  endif()
  if(TARGET ${target})
    add_dependencies(${target} layer_check)
  endif()
endforeach()
