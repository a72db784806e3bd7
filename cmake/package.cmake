# Installation and packaging: the executable, its man page, its layouts,
# and the documents a Debian package must carry (copyright, changelog),
# which go into that package alone.

set(BOOTLAY_MAINTAINER "bootlay developers <bootlay@example.org>" CACHE STRING
  "Maintainer of the Debian package and of its changelog entries, as \"Name <address>\"")

find_program(GZIP gzip REQUIRED)
find_program(AWK NAMES mawk gawk awk REQUIRED)
set(doc ${PROJECT_BINARY_DIR}/doc)

# The man page's footer names the version.
configure_file(${PROJECT_SOURCE_DIR}/man/bootlay.1 ${PROJECT_BINARY_DIR}/bootlay.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/bootlay.1.gz
  COMMAND ${GZIP} -n -9 -f -k ${PROJECT_BINARY_DIR}/bootlay.1
  DEPENDS ${PROJECT_BINARY_DIR}/bootlay.1
  VERBATIM)

# The changelog is made from CHANGELOG.md. The maintainer goes through a file,
# so that changing it remakes the changelog.
file(CONFIGURE OUTPUT ${doc}/maintainer CONTENT "${BOOTLAY_MAINTAINER}\n" @ONLY)
add_custom_command(OUTPUT ${doc}/changelog.gz
  COMMAND ${AWK} -v package=${PROJECT_NAME} -v maintainer_file=${doc}/maintainer
          -v out=${doc}/changelog -f ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMAND ${GZIP} -n -9 -f ${doc}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
          ${doc}/maintainer
  VERBATIM)

# Debian's machine-readable copyright file, holding the license text of LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the MIT license text")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
# Each line of a field's text starts with a space; an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT ${doc}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @copyright_holder@
License: Expat
Comment: The MIT license; Expat is Debian's name for this text of it.

License: Expat
@license_text@
")

add_custom_target(package_documents ALL
  DEPENDS ${PROJECT_BINARY_DIR}/bootlay.1.gz ${doc}/changelog.gz)

install(TARGETS bootlay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/bootlay.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The named layouts, where the executable finds them (platform/posix/layout_files.cpp).
install(FILES ${PROJECT_SOURCE_DIR}/data/layouts DESTINATION ${CMAKE_INSTALL_DATADIR}/bootlay)
install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "bootlay developers")
set(CPACK_PACKAGE_CONTACT "${BOOTLAY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a CP/M system onto the boot area of a floppy-disk image")
set(CPACK_PACKAGE_DESCRIPTION
"bootlay writes the CP/M system held in a system file into the sectors a
machine loads at boot, on a copy of a floppy-disk image in any of the
containers it knows: ImageDisk (IMD), CPCEMU DSK and EDSK, D88 and raw
sector images. The boot area is a layout: by default the first three
tracks, or a machine's own, spelled out or by name (cpmtools' disk
definitions among them). It also reads the system back from a bootable
disk, TeleDisk archives too, and lists what an image holds, as text or as
JSON.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cpmtools, libdsk-utils")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
endif()
# The Debian package takes the debian component beside the rest.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "@PROJECT_BINARY_DIR@;@PROJECT_NAME@;ALL;/;@PROJECT_BINARY_DIR@;@PROJECT_NAME@;debian;/")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
