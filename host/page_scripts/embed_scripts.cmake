# Writes the page scripts into a C++ source as string constants, one per file, named after it.
# cmake -DOUT=<file.cpp> -DSCRIPTS=<a.js;b.js> -P embed_scripts.cmake
set(text "// Generated from host/page_scripts/scripts by embed_scripts.cmake.\n")
string(APPEND text "#include \"script_sources.hpp\"\n\nnamespace weft::page_scripts::sources {\n")
foreach(path IN LISTS SCRIPTS)
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} content)
  string(APPEND text "const std::string_view ${name} = R\"weftjs(${content})weftjs\";\n")
endforeach()
string(APPEND text "}  // namespace weft::page_scripts::sources\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
