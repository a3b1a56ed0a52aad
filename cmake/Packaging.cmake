# The Debian package: `cpack -G DEB` in the build folder (or the target
# `package`) makes telvarodb_<version>_<arch>.deb. It installs the programs in
# bin/, the data files and the release pack in share/telvarodb/data (where
# an installed telvarodb finds them beside its own folder, see DataRoot()),
# and the documentation in share/doc/telvarodb.

install(TARGETS telvarodb QNProcessiAttivi RUNTIME DESTINATION bin)
install(FILES README.md DESTINATION share/doc/telvarodb)
install(DIRECTORY docs/ DESTINATION share/doc/telvarodb FILES_MATCHING PATTERN "*.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvarodb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TelvaroDB maintainers <telvarodb@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "database integration of the Ornavia notary-office suite, and its process closer")
set(CPACK_PACKAGE_DESCRIPTION
    "telvarodb keeps the practice database (SQL Server over ODBC, or the embedded engine) at the level the installed release of the suite expects; QNProcessiAttivi closes the suite's programs before an update.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The libraries the programs link (SQLite, unixODBC, mdbtools, FLTK, ...)
# become Depends through dpkg-shlibdeps; the driver for SQL Server is loaded
# by unixODBC at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, unixodbc")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine, cifs-utils")
# gzip: the package is made by a test of every build; xz would take longer.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)

# The package made and its programs run from an unpacked copy.
find_program(TELVARO_DPKG_DEB dpkg-deb)
if(TELVARO_BUILD_TESTS AND TELVARO_DPKG_DEB)
  add_test(NAME package_deb COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/package-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()
