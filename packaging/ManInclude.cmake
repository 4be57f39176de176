# help2man's include file for fifo-depth-check(1): the page's own sections,
# then the ones it shares with fifo-depth(1), from Markdown to roff by
# go-md2man. Run with -P and OWN, COMMON, GO_MD2MAN and OUTPUT defined.
file(READ ${COMMON} common)
# go-md2man takes the first heading for the title unless a title block leads.
file(WRITE ${OUTPUT}.md "% X 1\n\n${common}")
execute_process(COMMAND ${GO_MD2MAN} -in ${OUTPUT}.md
                OUTPUT_VARIABLE roff RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "go-md2man failed on ${COMMON}: ${status}")
endif()
string(REGEX REPLACE "^\\.nh\n\\.TH [^\n]*\n" "" roff "${roff}")
# help2man's include syntax names a section [NAME] where roff has .SH NAME.
string(REGEX REPLACE "(^|\n)\\.SH ([^\n]*)" "\\1[\\2]" roff "${roff}")
file(READ ${OWN} own)
file(WRITE ${OUTPUT} "${own}\n${roff}")
