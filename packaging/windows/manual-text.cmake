# Renders a manual page as a text file that Windows' Notepad shows as it is: UTF-8 with a byte order mark (else
# a Japanese Windows reads it in code page 932), lines ended by CR LF, no overstrike for bold or underline.
#   cmake -DPAGE=zelstart.8 -DOUTPUT=ZelStart.txt -P manual-text.cmake
cmake_minimum_required(VERSION 3.25)
find_program(GROFF groff REQUIRED)
execute_process(COMMAND ${GROFF} -Kutf8 -man -Tutf8 -P-cbou -ww ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff failed (${status}) on ${PAGE}: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${text}")
