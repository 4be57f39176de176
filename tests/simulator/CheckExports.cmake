# Fails unless LIBRARY exports exactly the seven operations of tarnix.h and
# TarnixExt_Info of tarnix_ext.h.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
string(REPLACE "\n" "" names "${names}")
list(SORT names)
set(expected ADC_SetDifferential ADC_SetRate BRD_GetHighestBoardIndex BRD_GetNameA BRD_Reset
             PIO_In32 PIO_Out32 TarnixExt_Info)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
