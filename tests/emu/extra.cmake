# The image engine's tests: the image's layout header, and the QEMU smoke test's ROM.
target_include_directories(test_emu PRIVATE ${LINKINIT_IMAGE_DIR} ${CMAKE_SOURCE_DIR}/emu/qemu)
if(TARGET linkinit_qemu_rom)
  add_dependencies(test_emu linkinit_qemu_rom)
  target_compile_definitions(test_emu PRIVATE LINKINIT_QEMU_ROM="$<TARGET_PROPERTY:linkinit_qemu_rom,ROM_FILE>")
endif()
