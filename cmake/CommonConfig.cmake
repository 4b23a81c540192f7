# One place for compiler settings: every target links kova_common.
add_library(kova_common INTERFACE)
target_compile_features(kova_common INTERFACE cxx_std_20)
target_compile_options(kova_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local
                                             -Wno-missing-field-initializers)
if(KOVA_WERROR)
  target_compile_options(kova_common INTERFACE -Werror)
endif()

set(KOVA_SANITIZE "" CACHE STRING "Sanitizer build: '', 'asan' (address+undefined) or 'tsan'")
if(KOVA_SANITIZE STREQUAL "asan")
  target_compile_options(kova_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(kova_common INTERFACE -fsanitize=address,undefined)
elseif(KOVA_SANITIZE STREQUAL "tsan")
  target_compile_options(kova_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kova_common INTERFACE -fsanitize=thread)
endif()

# Qt strictness defines for the GUI targets. QT_NO_CAST_FROM_ASCII is left out:
# Qt 6 already reads char* as UTF-8, which is what the core hands over.
add_library(kova_qt_strict INTERFACE)
target_compile_definitions(kova_qt_strict INTERFACE QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
                                                    QT_NO_FOREACH)
