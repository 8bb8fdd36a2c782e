# Reads a Platform Builder `sources` file, so that the target build builds each module from the
# very description a CE platform build would use. Sets, in the caller's scope, SRC_<MACRO> for
# TARGETNAME, TARGETTYPE (DYNLINK or PROGRAM), DEFFILE, DLLENTRY, EXEENTRY, and the lists
# SRC_SOURCES (paths relative to the folder), SRC_INCLUDES (absolute), SRC_DEFINES (-D options of
# CDEFINES) and SRC_LIBS (the import libraries' base names: coredll, ceddk, ...).
function(kr_read_sources_file dir)
  file(READ ${dir}/sources text)
  string(REPLACE ";" "<semicolon>" text "${text}")  # INCLUDES separates with ';', as lists do
  string(REGEX REPLACE "\\\\[ \t]*\r?\n" " " text "${text}")  # continuation lines
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  foreach(macro TARGETNAME TARGETTYPE DEFFILE DLLENTRY EXEENTRY CDEFINES INCLUDES TARGETLIBS SOURCES)
    set(value_${macro} "")
  endforeach()
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR NOT line MATCHES "^([A-Z_]+)[ \t]*=(.*)$")
      continue()
    endif()
    string(STRIP "${CMAKE_MATCH_2}" value)
    set(value_${CMAKE_MATCH_1} "${value}")
  endforeach()
  foreach(macro TARGETNAME TARGETTYPE DEFFILE DLLENTRY EXEENTRY)
    set(SRC_${macro} "${value_${macro}}" PARENT_SCOPE)
  endforeach()
  if(value_TARGETNAME STREQUAL "" OR NOT value_TARGETTYPE MATCHES "^(DYNLINK|PROGRAM)$")
    message(FATAL_ERROR "${dir}/sources: TARGETNAME and a TARGETTYPE of DYNLINK or PROGRAM are needed")
  endif()

  string(REPLACE "\\" "/" sources "${value_SOURCES}")
  separate_arguments(sources UNIX_COMMAND "${sources}")
  set(SRC_SOURCES ${sources} PARENT_SCOPE)

  string(REPLACE "\\" "/" includes "${value_INCLUDES}")
  string(REPLACE "<semicolon>" ";" includes "${includes}")
  set(absolute "")
  foreach(inc IN LISTS includes)  # INCLUDES is ';'-separated, as CMake lists are
    string(STRIP "${inc}" inc)
    if(NOT inc STREQUAL "")
      get_filename_component(inc ${inc} ABSOLUTE BASE_DIR ${dir})
      list(APPEND absolute ${inc})
    endif()
  endforeach()
  set(SRC_INCLUDES ${absolute} PARENT_SCOPE)

  separate_arguments(defines UNIX_COMMAND "${value_CDEFINES}")
  list(FILTER defines INCLUDE REGEX "^-D")
  set(SRC_DEFINES ${defines} PARENT_SCOPE)

  string(REPLACE "\\" "/" libs "${value_TARGETLIBS}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  set(names "")
  foreach(lib IN LISTS libs)
    string(REGEX REPLACE "^.*/" "" lib "${lib}")
    string(REGEX REPLACE "\\.[lL][iI][bB]$" "" lib "${lib}")
    list(APPEND names ${lib})
  endforeach()
  set(SRC_LIBS ${names} PARENT_SCOPE)
endfunction()

# The folders of the top-level `dirs` file, in its order.
function(kr_read_dirs_file file out)
  file(READ ${file} text)
  string(REGEX REPLACE "\\\\[ \t]*\r?\n" " " text "${text}")
  if(NOT text MATCHES "DIRS[ \t]*=([^\n]*)")
    message(FATAL_ERROR "${file}: no DIRS")
  endif()
  separate_arguments(dirs UNIX_COMMAND "${CMAKE_MATCH_1}")
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()
