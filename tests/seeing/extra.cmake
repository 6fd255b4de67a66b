# The tests run linksim from an argument vector, with the runner the image engine's tests use.
target_sources(test_seeing PRIVATE ${CMAKE_SOURCE_DIR}/tests/emu/process.cpp)
