# Writes OUTPUT, a C++ source file that defines songentry::NAME, a
# std::string_view of the bytes of INPUT, so that a program holds the file
# and reads nothing at run time to serve it.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cc -DNAME=kName -P embed_file.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Lines of 32 bytes, so that the file can be looked at.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
get_filename_component(shown "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Made from ${shown} by cmake/embed_file.cmake at build time.\n"
  "#include <string_view>\n\n"
  "namespace songentry {\n"
  "namespace {\n"
  "const unsigned char kBytes[${size} + 1] = {\n${bytes}0};\n"
  "}  // namespace\n\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}(reinterpret_cast<const char*>(kBytes),\n"
  "                               ${size});\n\n"
  "}  // namespace songentry\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
