# The register idiom's compile-time refusals, as tests: each case of
# regs/compile_fail/uses.cpp must fail to compile with its message, and the
# file without a case must compile.
find_program(LINKINIT_TEST_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(cases
  "CASE_WRONG_FUNCTION|the register lives in a function of another kind"
  "CASE_TOO_WIDE_CONSTANT|ConstantTooWideForItsField"
  "CASE_NEGATIVE_CONSTANT|ConstantTooWideForItsField"
  "CASE_TWO_REGISTERS|invalid operands to binary expression"
  "CASE_RUNTIME_VALUE_UNMASKED|is not a constant expression"
  "CASE_COPY_NOT_GIVEN|needs the copy"
  "CASE_OFFSET_NOT_CHOSEN|needs the choice of offset"
  "|")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 case)
  list(GET parts 1 expect)
  if(case)
    set(name RegsCompileFailure.${case})
  else()
    set(name RegsCompileFailure.TheRightFormsCompile)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${LINKINIT_TEST_CLANGXX} -DFIRMWARE=${CMAKE_SOURCE_DIR}/firmware
                   -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/regs/compile_fail/uses.cpp -DCASE=${case} "-DEXPECT=${expect}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/regs/compile_fail/expect.cmake)
endforeach()
