# The hostile-input table runs linksim from an argument vector, with the runner the image engine's tests use.
target_sources(test_hostile PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/emu/process.cpp)
