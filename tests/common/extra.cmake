# The HostBlock header is also compiled as C11 (a C caller's view of it).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/common/host_block_c.c PROPERTIES COMPILE_OPTIONS "-std=c11;-Wall;-Wextra;-Werror;-pedantic")
