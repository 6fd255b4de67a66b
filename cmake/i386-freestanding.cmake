# Toolchain for the flat firmware image: clang and lld, 32-bit x86, freestanding.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(LINKINIT_CLANG NAMES clang-14 clang REQUIRED)
find_program(LINKINIT_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(LINKINIT_LLD NAMES ld.lld-14 ld.lld REQUIRED)

set(CMAKE_C_COMPILER ${LINKINIT_CLANG})
set(CMAKE_CXX_COMPILER ${LINKINIT_CLANGXX})
set(CMAKE_ASM_COMPILER ${LINKINIT_CLANG})
set(CMAKE_C_COMPILER_TARGET i386-unknown-none-elf)
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none-elf)

execute_process(COMMAND ${LINKINIT_CLANG} -print-resource-dir
                OUTPUT_VARIABLE LINKINIT_CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)

# The instruction set of a Pentium, which every processor of the platform has:
# without conditional moves, the few selections are shorter as branches.
set(LINKINIT_FREESTANDING_FLAGS
    "-march=pentium -ffreestanding -nostdinc -isystem ${LINKINIT_CLANG_RESOURCE_DIR}/include \
-fno-pic -fno-pie -fno-stack-protector -fno-builtin -mno-sse -mno-mmx -mno-80387 \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-addrsig -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${LINKINIT_FREESTANDING_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${LINKINIT_FREESTANDING_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
# Link with ld.lld itself: the clang driver has no linker of its own for this target.
set(CMAKE_LINKER ${LINKINIT_LLD})
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostdlib")

# The compilers cannot link a hosted test program for this target.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(LINKINIT_IMAGE_BUILD ON)
