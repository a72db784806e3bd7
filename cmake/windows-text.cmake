# Writes IN to OUT as text with Windows line ends; a man page (.1) is first
# rendered to plain text by GROFF, or to HTML by MANDOC for an OUT that ends
# in .html, and Markdown (.md) is made plain: its
# comments, which no reader of the rendered page sees, are left out, and a
# link shows its text, then its target where the text does not already say it.
#   cmake -DGROFF=groff -DMANDOC=mandoc -DIN=file -DOUT=file -P windows-text.cmake
if(IN MATCHES "\\.1$" AND OUT MATCHES "\\.html$")
  execute_process(COMMAND ${MANDOC} -Thtml ${IN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${IN}: ${errors}")
  endif()
elseif(IN MATCHES "\\.1$")
  # Not hyphenated (-rHY=0): a name broken at the end of a line, as
  # BOOT-LAY_DISKDEFS, would not be found by a search or copied whole.
  execute_process(COMMAND ${GROFF} -man -Tascii -rHY=0 -P-cbou ${IN}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR errors)
    message(FATAL_ERROR "groff could not render ${IN}: ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
if(IN MATCHES "\\.md$")
  set(comment "<!--([^-]|-[^-]|--[^>])*-->")
  # A comment on lines of its own goes with them and the blank line before.
  string(REGEX REPLACE "\n\n[ \t]*${comment}[ \t]*\n" "\n" text "${text}")
  string(REGEX REPLACE "${comment}" "" text "${text}")
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]*\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\1" label "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" "\\2" target "${link}")
    if(label STREQUAL target OR target STREQUAL "")
      set(shown "${label}")
    else()
      set(shown "${label} (${target})")
    endif()
    string(REPLACE "${link}" "${shown}" text "${text}")
  endforeach()
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
