# Host libraries the attachments use; each module that needs one adds it here.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
target_link_libraries(corvana_lib PRIVATE PkgConfig::NCURSESW)
pkg_check_modules(LIBTELNET REQUIRED IMPORTED_TARGET libtelnet)
target_link_libraries(corvana_lib PUBLIC PkgConfig::LIBTELNET)
