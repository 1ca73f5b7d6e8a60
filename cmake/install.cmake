# Where `cmake --install` puts the door (the Debian package in debian/ installs the same
# files, the program in games): the program in bin, the README, the sysop's guide, the
# news and a sample configuration to copy in share/doc/trevallo, the manual pages in
# share/man/man6 (games) and man5 (the configuration file), Synchronet's installer file
# in share/trevallo/synchronet.
include(GNUInstallDirs)

install(TARGETS trevallo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md NEWS.md docs/sysop-guide.md doc/trevallo.cfg
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Synchronet's External Program Installer reads this (jsexec install-xtrn <its folder>).
install(FILES bbs/synchronet/install-xtrn.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/trevallo/synchronet)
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
