# Where `cmake --install` puts the door, and the Debian package `cpack -G DEB` makes of
# the same files: the program in bin, the README and a sample configuration to copy in
# share/doc/trevallo, the manual page in share/man/man6 (games).
include(GNUInstallDirs)

install(TARGETS trevallo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md doc/trevallo.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Manual pages go in compressed, as man expects them and Debian requires; -n leaves the
# name and time out, so that the same page gives the same file.
# The pages carry the version from project().
foreach(page trevallo.6 trevallo.cfg.5)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.in ${CMAKE_CURRENT_BINARY_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/${page} > ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page} VERBATIM)
  list(APPEND TREVALLO_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_page ALL DEPENDS ${TREVALLO_MAN_PAGES})

set(TREVALLO_MAINTAINER "Trevallo maintainers <trevallo@localhost>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME trevallo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "higher-or-lower card game door for BBSes")
set(CPACK_PACKAGE_CONTACT ${TREVALLO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TREVALLO_MAINTAINER})
# The long description; CPack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Trevallo is a door game for bulletin board systems: a pyramid of nine cards,
bets on whether the next card is higher or lower, row bonuses, a bonus round
and a monthly hall of fame shared by every node. It runs as a native Linux
program, with the caller on standard input and output, on a telnet socket
handed over in DOOR32.SYS, on a serial port, or locally on a terminal.")
# The libraries the program links, found by dpkg-shlibdeps with their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
