# Writes a C++ source that exports the bytes of a .res file as KrResources and its size as
# KrResourcesSize. Run as: cmake -DIN=file.res -DOUT=file.cpp -P embed_resources.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT}
"// Generated from ${IN}: the module's compiled resources.\n"
"extern \"C\" {\n"
"__attribute__((visibility(\"default\"), aligned(4))) extern const unsigned char KrResources[${size}] = {\n  ${bytes}\n};\n"
"__attribute__((visibility(\"default\"))) extern const unsigned int KrResourcesSize = ${size};\n"
"}\n")
