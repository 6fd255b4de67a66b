# Writes a C++ source that holds every bundled scenario file's text.
# cmake -DOUT=file.cpp -DDIR=scenarios -P embed_scenarios.cmake
file(GLOB files ${DIR}/*.toml)
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME_WE)
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kText${i}[] = {${bytes} 0x00};\n")
  string(APPEND table "    {\"${name}\", reinterpret_cast<const char*>(kText${i})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from scenarios/*.toml by the build.
#include \"sim/scenario/bundled.h\"
namespace sim::scenario {
namespace {
${body}
const BundledScenario kBundled[] = {
${table}};
}  // namespace
std::span<const BundledScenario> BundledScenarios() { return kBundled; }
}  // namespace sim::scenario
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
