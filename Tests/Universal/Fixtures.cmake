# Real Mach-O files for the universal-binary tests and benchmark, built once per build by
# scripts/demo_mac/make-macho (clang, ld64.lld, llvm-lipo). Without the tools the tests that need
# them are skipped. Included from Tests/CMakeLists.txt with `target` set to the test program.
find_program(CORVANE_CLANG NAMES clang clang-14)
find_program(CORVANE_LD64_LLD NAMES ld64.lld ld64.lld-14)
find_program(CORVANE_LLVM_LIPO NAMES llvm-lipo llvm-lipo-14)
find_program(CORVANE_LLVM_OBJDUMP NAMES llvm-objdump llvm-objdump-14)
find_package(Python3 COMPONENTS Interpreter)

set(corvane_macho_dir "${CMAKE_BINARY_DIR}/MachOFixtures")
set(corvane_macho_spec "${CMAKE_CURRENT_LIST_DIR}/MachOFixtures.json")
set(corvane_make_macho "${CMAKE_SOURCE_DIR}/scripts/demo_mac/make-macho")
if(CORVANE_CLANG AND CORVANE_LD64_LLD AND CORVANE_LLVM_LIPO AND CORVANE_LLVM_OBJDUMP AND Python3_Interpreter_FOUND)
  add_custom_command(
    OUTPUT "${corvane_macho_dir}/built.stamp"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${corvane_macho_dir}"
    COMMAND "${Python3_EXECUTABLE}" "${corvane_make_macho}" --clang "${CORVANE_CLANG}" --ld "${CORVANE_LD64_LLD}"
            --lipo "${CORVANE_LLVM_LIPO}" --batch "${corvane_macho_spec}"
    COMMAND ${CMAKE_COMMAND} -E touch "${corvane_macho_dir}/built.stamp"
    WORKING_DIRECTORY "${corvane_macho_dir}"
    DEPENDS "${corvane_macho_spec}" "${corvane_make_macho}" "${CMAKE_SOURCE_DIR}/Tests/Support/adhoc_sign.py"
    COMMENT "Building Mach-O fixtures"
    VERBATIM)
  add_custom_target(CorvaneMachOFixtures ALL DEPENDS "${corvane_macho_dir}/built.stamp")
  add_dependencies(${target} CorvaneMachOFixtures)
  target_compile_definitions(${target} PRIVATE
    CORVANE_MACHO_FIXTURES="${corvane_macho_dir}"
    CORVANE_LLVM_LIPO="${CORVANE_LLVM_LIPO}"
    CORVANE_LLVM_OBJDUMP="${CORVANE_LLVM_OBJDUMP}")
else()
  message(STATUS "Mach-O fixtures: clang, ld64.lld, llvm-lipo or llvm-objdump not found; their tests are skipped")
endif()
