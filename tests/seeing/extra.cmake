# The tests run linksim from an argument vector, with the runner the image engine's tests use.
target_sources(test_seeing PRIVATE ${CMAKE_SOURCE_DIR}/tests/emu/process.cpp)
# The browser test keeps its screenshot in the build tree.
target_compile_definitions(test_seeing PRIVATE LINKINIT_BINARY_DIR="${CMAKE_BINARY_DIR}")
