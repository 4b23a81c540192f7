# What a release is called and where its files install.

# The version number the service and "Ver.ini" speak: 1.0.6 is 106.
math(EXPR KOVA_VERSION_NUMBER
     "${PROJECT_VERSION_MAJOR} * 100 + 0${PROJECT_VERSION_MINOR} * 10 + 0${PROJECT_VERSION_PATCH}")
set(KOVA_BUILD_ID "" CACHE STRING "Build identity shown by --version (default: git describe)")

# The programs and their skin install as one read-only program folder; each
# user runs a writable copy of it (see scripts/package/kova-folder).
set(KOVA_INSTALL_LIBDIR lib/kova)
set(KOVA_INSTALL_APPDIR ${KOVA_INSTALL_LIBDIR}/app)
