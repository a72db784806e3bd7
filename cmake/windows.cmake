# The Windows executable: the application manifest embedded, and linked
# statically (libgcc, libstdc++, winpthread), so that it needs no DLL beyond
# the system's.
enable_language(RC)
target_sources(bootlay PRIVATE src/platform/windows/bootlay.rc)
target_link_options(bootlay PRIVATE -static)

# The download for Windows, bootlay-<version>-win64.zip: in one folder, the
# executable, and as text with Windows line ends, a README for Windows users,
# the license, the changelog, the manual as plain text (rendered by groff) and
# as HTML (by mandoc), and the named layouts and a sample of diskdefs, which
# bootlay.exe reads from beside itself. Every file in it is named in its
# README.txt (tests/platform/windows/zip_test.sh checks both ways).
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff not found, which renders the manual for the Windows ZIP: apt-get install groff-base")
endif()
find_program(MANDOC mandoc)
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc not found, which renders the HTML manual for the Windows ZIP: apt-get install mandoc")
endif()
# The man page's footer names the version.
configure_file(${PROJECT_SOURCE_DIR}/man/bootlay.1 ${PROJECT_BINARY_DIR}/bootlay.1 @ONLY)
set(windows_texts ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt=README.txt
                  ${PROJECT_BINARY_DIR}/bootlay.1=bootlay.txt ${PROJECT_BINARY_DIR}/bootlay.1=bootlay.html
                  ${PROJECT_SOURCE_DIR}/LICENSE=LICENSE.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md=CHANGELOG.txt
                  ${PROJECT_SOURCE_DIR}/data/layouts=layouts.txt
                  ${PROJECT_SOURCE_DIR}/packaging/windows/diskdefs.txt=diskdefs.txt)
set(windows_text_files)
foreach(pair IN LISTS windows_texts)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/zip/${to}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DMANDOC=${MANDOC} -DIN=${from}
            -DOUT=${CMAKE_BINARY_DIR}/zip/${to} -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
    COMMENT "Writing ${to}")
  list(APPEND windows_text_files ${CMAKE_BINARY_DIR}/zip/${to})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_text_files})
install(TARGETS bootlay RUNTIME DESTINATION .)
install(FILES ${windows_text_files} DESTINATION .)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "bootlay developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a CP/M system onto the boot area of a floppy-disk image")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
include(CPack)
