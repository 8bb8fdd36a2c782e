# Fails when an object of a module of target code carries code that must run at load or thread
# start: constructors or destructors of globals (.init_array, .fini_array, .ctors, .dtors) or
# thread-local storage (.tdata, .tbss). The loader resets such a module in place on the rule that
# its state is plain data, which these would break.
#   cmake -DOBJDUMP=objdump -DMODULE=NAME -DOBJECTS="a.o;b.o" -P check_plain_data.cmake
set(bad "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${MODULE}: ${OBJDUMP} cannot read ${object}")
  endif()
  string(REGEX MATCHALL "[ \t]\\.(init_array|fini_array|ctors|dtors|tdata|tbss)[^ \t\n]*" found "${sections}")
  if(found)
    list(TRANSFORM found STRIP)
    list(JOIN found " " found)
    get_filename_component(name ${object} NAME)
    message("${MODULE}: ${name} has ${found}")
    set(bad TRUE)
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${MODULE} is target code, whose state must be plain data")
endif()
