# Fails unless every name in NAMES (comma-separated) is exported by EXE: a defined function of
# its dynamic symbol table (ELF, read with NM), or an entry of its export table (PE, read with
# OBJDUMP).
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(_pattern_head "\\] ")
  set(_pattern_tail "(\n|$)")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${EXE} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(_pattern_head "(^|\n)[0-9a-fA-F]+ T ")
  set(_pattern_tail "(\n|$)")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not read the symbols of ${EXE}: ${err}")
endif()
string(REPLACE "," ";" NAMES "${NAMES}")
set(missing)
foreach(name IN LISTS NAMES)
  if(NOT symbols MATCHES "${_pattern_head}${name}${_pattern_tail}")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported: ${missing}\nsymbols:\n${symbols}")
endif()
message(STATUS "exported: ${NAMES}")
