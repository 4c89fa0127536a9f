# Writes a document as a text file that Windows' Notepad shows as it is: UTF-8 with a byte order mark (else a
# Japanese Windows reads it in code page 932), lines ended by CR LF. A manual page is rendered first, without
# overstrike for bold or underline; any other file is taken as it is.
#   cmake -DSOURCE=zelstart.8 -DOUTPUT=ZelStart.txt -P notepad-text.cmake
cmake_minimum_required(VERSION 3.25)
if(SOURCE MATCHES "\\.[18]$")
  find_program(GROFF groff REQUIRED)
  execute_process(COMMAND ${GROFF} -Kutf8 -man -Tutf8 -P-cbou -ww ${SOURCE}
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff failed (${status}) on ${SOURCE}: ${warnings}")
  endif()
else()
  file(READ ${SOURCE} text)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${text}")
