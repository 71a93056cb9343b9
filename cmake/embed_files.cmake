# Writes OUTPUT, a C++ source that holds the files of FILES ('|' between them) as bytes, for the
# tool to write out as they are (collection/page_files.h):
#   cmake -DOUTPUT=page_files.cpp "-DFILES=a.html|b.js" -P embed_files.cmake
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(table "")
set(number 0)
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  file(READ ${file} bytes HEX)
  string(LENGTH "${bytes}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "embed_files: ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${number}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(file${number}), sizeof file${number}}},\n")
  math(EXPR number "${number} + 1")
endforeach()
set(source "// Made by cmake/embed_files.cmake from ${FILES}; not to be edited.
#include \"collection/page_files.h\"

namespace collection {
namespace {
${arrays}
const PageFile files[] = {
${table}};
}  // namespace

std::span<const PageFile> catalogueFiles() { return files; }

}  // namespace collection
")
# Written only when it changes, so that a build after an unchanged file compiles nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} before)
endif()
if(NOT "${before}" STREQUAL "${source}")
  file(WRITE ${OUTPUT} "${source}")
endif()
