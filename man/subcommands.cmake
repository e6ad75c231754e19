# Writes a help2man include file with a SUBCOMMANDS section: each subcommand's own --help, as
# the program prints it, set as preformatted text.
# Usage: cmake -DPROGRAM=EXE -DCOMMANDS=a,b -DOUTPUT=FILE -P subcommands.cmake
string(REPLACE "," ";" commands "${COMMANDS}")
get_filename_component(name "${PROGRAM}" NAME)
string(REPLACE "-" "\\-" roff_name "${name}")
set(text "[SUBCOMMANDS]\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND "${PROGRAM}" ${command} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} ${command} --help failed: ${status}")
  endif()
  # Backslashes shown as such, and no line taken for a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(APPEND text ".SS \"${roff_name} ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
