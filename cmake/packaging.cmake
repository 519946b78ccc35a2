# The Debian package: both programs, their manual pages, the examples, a desktop entry
# and an icon.  `cpack -G DEB` in a build folder makes kivaro_VERSION_amd64.deb from that
# build (scripts/package.sh makes one from a release build).
include(GNUInstallDirs)

if(TARGET kivaro)
  install(TARGETS kivaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kivaro.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kivaro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET kivaro-console)
  install(TARGETS kivaro-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages go in compressed, without a time stamp, so that two builds give one file.
set(kivaro_manual_pages kivaro.1 kivaro-console.1)
set(kivaro_compressed_pages)
foreach(page ${kivaro_manual_pages})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND kivaro_compressed_pages ${compressed})
endforeach()
add_custom_target(kivaro_manual_pages ALL DEPENDS ${kivaro_compressed_pages})
install(FILES ${kivaro_compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(kivaro_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${kivaro_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${kivaro_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(kivaro_changelog ALL DEPENDS ${kivaro_changelog})
install(FILES ${kivaro_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kivaro developers")
set(CPACK_PACKAGE_CONTACT "The Kivaro developers <kivaro-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "artificial-life simulation of apes on an island")
set(CPACK_PACKAGE_DESCRIPTION
  "A population of apes lives on a generated island with a clock, tides,
weather and day and night.  Each ape has a genome, a body with physiology,
a brain, small braincode programs, drives, a social graph and an episodic
memory.  One seed fixes the world bit for bit.  The windowed program shows
the map and the terrain around the selected ape; the console program runs
the same world by typed commands, for long runs and records.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kivaro.invalid/")
set(CPACK_STRIP_FILES ON)
# Folders the system owns are not the package's.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The package made from this build, unpacked and run, in the test suite of the optimised
# builds (a sanitizer's build would package its runtime too).
if(CMAKE_BUILD_TYPE MATCHES "Rel" AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize"
   AND TARGET kivaro AND TARGET kivaro-console)
  add_test(NAME Package.TheDebianPackageUnpacksRunsAndPassesItsChecks
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-check.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Package.TheDebianPackageUnpacksRunsAndPassesItsChecks
    PROPERTIES LABELS package TIMEOUT 600)
endif()
