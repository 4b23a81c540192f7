# Run at build time (cmake -P): writes OUTPUT with the build's identity. The
# file is only rewritten when its text changes, so an unchanged tree
# recompiles nothing.
set(id "${BUILD_ID}")
if(id STREQUAL "")
  execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(id STREQUAL "")
  set(id "unknown")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#pragma once
#define KOVA_VERSION \"@VERSION@\"
#define KOVA_VERSION_NUMBER @VERSION_NUMBER@
#define KOVA_BUILD_ID \"@id@\"
#define KOVA_BUILD_TYPE \"@BUILD_TYPE@\"
" @ONLY)
