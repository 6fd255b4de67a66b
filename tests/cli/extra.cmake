# The command tests run linksim from an argument vector, with the runner the image engine's tests use.
target_sources(test_cli PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/emu/process.cpp)
