# Turns one binary file into a C++ source holding its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedFile.cmake
# The source defines kvn::embedded::<SYMBOL> (the bytes) and
# kvn::embedded::<SYMBOL>Size. A missing input gives an empty array, so that
# the program falls back to the system's faces instead of failing to build.
if(EXISTS "${INPUT}")
    file(READ "${INPUT}" hex HEX)
else()
    set(hex "")
endif()
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 32 bytes per line keeps the generated file readable for a compiler's diagnostics.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace kvn::embedded\n{\nextern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\nalignas (8) const unsigned char ${SYMBOL}[] = {\n${bytes}0x00 };\nconst std::size_t ${SYMBOL}Size = ${size};\n} // namespace kvn::embedded\n")
