# Fails when the disassembly of LIB holds a fused multiply-add (vfmadd, vfmsub, vfnmadd,
# vfnmsub in any form).
find_program(OBJDUMP objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIB} OUTPUT_VARIABLE asm
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIB}")
endif()
string(LENGTH "${asm}" size)
if(size LESS 1000)
  message(FATAL_ERROR "no code disassembled from ${LIB}")
endif()
string(REGEX MATCH "vfn?m(add|sub)[a-z0-9]*" fused "${asm}")
if(fused)
  message(FATAL_ERROR "fused multiply-add in ${LIB}: ${fused}")
endif()
