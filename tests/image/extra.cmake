# A deliberately bad image (it holds .data) for the image check to refuse.
find_program(LINKINIT_TEST_CLANG NAMES clang-14 clang)
find_program(LINKINIT_TEST_LLD NAMES ld.lld-14 ld.lld)
set(bad_dir ${CMAKE_CURRENT_BINARY_DIR}/bad_image)
add_custom_command(
  OUTPUT ${bad_dir}/bad.elf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bad_dir}
  COMMAND ${LINKINIT_TEST_CLANG} --target=i386-unknown-none-elf -ffreestanding -fno-pic -O1 -c
          ${CMAKE_CURRENT_SOURCE_DIR}/image/bad_image.c -o ${bad_dir}/bad.o
  COMMAND ${LINKINIT_TEST_LLD} -static -nostdlib -e LinkInitEntry -Ttext=0xFFFC0000 ${bad_dir}/bad.o -o ${bad_dir}/bad.elf
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/image/bad_image.c
  COMMENT "Linking an image that holds .data")
add_custom_target(bad_image DEPENDS ${bad_dir}/bad.elf)
add_dependencies(test_image bad_image)
target_compile_definitions(test_image PRIVATE
  LINKINIT_BAD_IMAGE="${bad_dir}/bad.elf"
  LINKINIT_CHECK_SCRIPT="${CMAKE_SOURCE_DIR}/cmake/check_image.cmake"
  LINKINIT_CMAKE="${CMAKE_COMMAND}")
target_include_directories(test_image PRIVATE ${LINKINIT_IMAGE_DIR})
