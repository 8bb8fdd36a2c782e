# Writes the target compiler's layouts, the 32-bit values of layout_probe.obj's .rdata section (in
# layout_list.h's order, up to the 0xFFFFFFFF that ends them), as C++ initialisers. Run as:
#   cmake -DOBJCOPY=objcopy -DIN=layout_probe.obj -DOUT=target_layouts.inc -P read_layouts.cmake
set(bin ${OUT}.bin)
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.rdata ${IN} ${bin} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} cannot read ${IN}")
endif()
file(READ ${bin} hex HEX)
string(LENGTH "${hex}" digits)
set(text "// Generated from ${IN}: the target compiler's layouts (layout_list.h).\n")
set(at 0)
while(at LESS digits)
  # Little-endian 32-bit words.
  string(SUBSTRING "${hex}" ${at} 8 word)
  string(SUBSTRING "${word}" 6 2 b3)
  string(SUBSTRING "${word}" 4 2 b2)
  string(SUBSTRING "${word}" 2 2 b1)
  string(SUBSTRING "${word}" 0 2 b0)
  if("${b3}${b2}${b1}${b0}" STREQUAL "ffffffff")
    break()  # the end of the list; padding follows
  endif()
  math(EXPR value "0x${b3}${b2}${b1}${b0}")
  string(APPEND text "${value},\n")
  math(EXPR at "${at} + 8")
endwhile()
file(WRITE ${OUT} "${text}")
