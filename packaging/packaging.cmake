# Installing Vorlex as a desktop program, and its Debian package.
#
#   cmake --install build [--prefix P]   (DESTDIR honoured)
#   cpack --config build/CPackConfig.cmake   -> vorlex_<version>_amd64.deb
#
# Only the two programs and their data files are installed: the tests, the
# benchmarks and the static libraries have no install rules.
# The version comes from project(); the release date goes with it.
include(GNUInstallDirs)

set(VORLEX_APP_ID org.vorlex.Vorlex)
set(VORLEX_RELEASE_DATE 2026-12-13)
set(VORLEX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
# Directories made by the install get these modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual pages are installed gzip'd, as Debian wants them: -9 for size,
# -n for a header without the file's name and time, so that every build
# makes the same bytes.
find_program(VORLEX_GZIP gzip REQUIRED)
set(VORLEX_MAN_PAGES vorlex-scan.1)
if(TARGET vorlex)
  list(APPEND VORLEX_MAN_PAGES vorlex.1)
endif()
set(VORLEX_MAN_DIR ${PROJECT_BINARY_DIR}/packaging/man)
file(MAKE_DIRECTORY ${VORLEX_MAN_DIR})
set(VORLEX_MAN_GZ)
foreach(page IN LISTS VORLEX_MAN_PAGES)
  set(gz ${VORLEX_MAN_DIR}/${page}.gz)
  # gzip replaces the copy with the .gz.
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${VORLEX_PACKAGING_DIR}/man/${page} ${VORLEX_MAN_DIR}/${page}
    COMMAND ${VORLEX_GZIP} -9nf ${VORLEX_MAN_DIR}/${page}
    DEPENDS ${VORLEX_PACKAGING_DIR}/man/${page}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND VORLEX_MAN_GZ ${gz})
endforeach()
add_custom_target(vorlex-man ALL DEPENDS ${VORLEX_MAN_GZ})
install(FILES ${VORLEX_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A program in bin. A stripping install (cpack, CPACK_STRIP_FILES) runs a
# bare strip, which leaves the compiler's .comment and .note sections; they
# come off too, as dh_strip takes them off.
function(vorlex_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

vorlex_install_program(vorlex-scan)
# Its translations, compiled in the build tree (cli/CMakeLists.txt).
get_property(VORLEX_CLI_LANGUAGES GLOBAL PROPERTY VORLEX_CLI_LANGUAGES)
foreach(language IN LISTS VORLEX_CLI_LANGUAGES)
  install(FILES ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES/vorlex-scan.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
install(FILES ${VORLEX_PACKAGING_DIR}/completion/vorlex-scan
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The license, in the machine-readable form Debian asks of every package
# (the full GPL-3 text is in COPYING and, on Debian, in common-licenses).
install(FILES ${VORLEX_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlex)

# The window and its desktop integration, when the window is built.
if(TARGET vorlex)
  vorlex_install_program(vorlex)
  install(FILES ${VORLEX_PACKAGING_DIR}/${VORLEX_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${VORLEX_PACKAGING_DIR}/${VORLEX_APP_ID}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/packaging/${VORLEX_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${VORLEX_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 32 48 128 256)
    install(FILES ${VORLEX_PACKAGING_DIR}/icons/${size}x${size}/${VORLEX_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${VORLEX_PACKAGING_DIR}/icons/scalable/${VORLEX_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The Debian package. Menus, icon caches and the manual index are refreshed
# by the triggers of the packages that own them, so it needs no maintainer
# scripts, and removing it leaves nothing behind.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlex)
set(CPACK_PACKAGE_VENDOR "Vorlex developers")
set(CPACK_PACKAGE_CONTACT "Vorlex developers <vorlex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the files on a drive that share the same name")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vorlex walks a drive to nine levels below its root, records every file with\n"
  "its size and last-write date and time, and groups the files whose names are\n"
  "exactly equal. A window shows the numbered groups on a scrollable page with\n"
  "a summary, and saves the report as a log file at the root of the drive.\n"
  "\n"
  "The command vorlex-scan runs the same scan without a window and prints the\n"
  "report on standard output.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for this font for its Japanese texts; xdg-open opens a
# file or folder of the report with the desktop's application for it; Qt's
# own catalogues put the buttons of its dialogs in the window's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
