# Writes IN to OUT as text with Windows line ends; a man page (.1) is first
# rendered to plain text by GROFF.
#   cmake -DGROFF=groff -DIN=file -DOUT=file -P windows-text.cmake
if(IN MATCHES "\\.1$")
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR errors)
    message(FATAL_ERROR "groff could not render ${IN}: ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
