# The Debian package of spritehost (cpack -G DEB; ./run package): the installed tree under
# /usr, named spritehost_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spritehost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "SpriteSurface developers <spritesurface@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lua scene runner for the SpriteSurface 2-D sprite engine")
set(CPACK_PACKAGE_DESCRIPTION "spritehost runs Lua 5.4 scenes against the SpriteSurface sprite engine,
headless to animated GIFs and PNGs, or live in a window. The examples are in
/usr/share/spritehost/examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Libraries: dpkg-shlibdeps reads them off the programs. The private folder is named
# relative to the staging tree it runs in, so it finds the platform library the module
# needs (the module has no RUNPATH; see module/CMakeLists.txt).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ".${CPACK_PACKAGING_INSTALL_PREFIX}/${SS_INSTALL_LIBDIR}")

# Packages of the data files spritehost reads at run time, which no library brings in: a
# default font in a Debian font package's folder, say. One list entry per package.
set(SS_PACKAGE_DATA_DEPENDS
  fonts-dejavu-core  # text's default font, /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
)
list(JOIN SS_PACKAGE_DATA_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
