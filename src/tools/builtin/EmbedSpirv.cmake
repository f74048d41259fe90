# Turns a compiled SPIR-V module into a C++ array of its bytes, so that a
# writer carries its Vulkan programs without reading files at run
# time. INPUT: the module; OUTPUT: the .inc file; NAME: the array's name.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
if(length EQUAL 0)
    message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\nconstexpr unsigned char ${NAME}[] = {\n${bytes}\n};\n")
