# kr_add_resources(<target> <script.rc> [INCLUDE dir...] [DEPENDS header...])
#
# Compiles a resource script with the real resource compiler (windres from Debian's
# binutils-mingw-w64-i686) into a .res file and embeds it into <target> as the exported symbols
# KrResources and KrResourcesSize, where FindResourceW finds it. The script is preprocessed by
# the host's C compiler with RC_INVOKED defined and platform/api first on the include path, so
# <windows.h> and <commctrl.h> give it the constants of styles.
find_program(KR_WINDRES NAMES i686-w64-mingw32-windres windres REQUIRED)
set(KR_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "where the resource helpers live")

function(kr_add_resources target rc)
  cmake_parse_arguments(ARG "" "" "INCLUDE;DEPENDS" ${ARGN})
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  get_filename_component(name ${rc} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.res)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_res.cpp)
  set(includes -I ${KR_RESOURCES_DIR}/../api -I ${rc_dir})
  foreach(dir ${ARG_INCLUDE})
    list(APPEND includes -I ${dir})
  endforeach()
  add_custom_command(OUTPUT ${res}
    COMMAND ${KR_WINDRES} --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED ${includes} -O res -o ${res} ${rc_abs}
    DEPENDS ${rc_abs} ${ARG_DEPENDS}
    COMMENT "Compiling resources ${name}.rc"
    VERBATIM)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${res} -DOUT=${cpp} -P ${KR_RESOURCES_DIR}/embed_resources.cmake
    DEPENDS ${res} ${KR_RESOURCES_DIR}/embed_resources.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
