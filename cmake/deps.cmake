# Host libraries the attachments use; each module that needs one adds it here.
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
target_link_libraries(corvana_lib PRIVATE PkgConfig::NCURSESW)
