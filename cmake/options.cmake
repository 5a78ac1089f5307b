# One INTERFACE target carries the language level, the warnings and the Qt
# strictness macros; every target of ours links it.
add_library(vd_options INTERFACE)
target_compile_features(vd_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(vd_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor>
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8 /permissive->)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  target_compile_options(vd_options INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>
    $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()

target_compile_definitions(vd_options INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_JAVA_STYLE_ITERATORS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# Sanitizer build (the "asan" preset).
option(VD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VD_SANITIZE)
  target_compile_options(vd_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vd_options INTERFACE -fsanitize=address,undefined)
endif()

# libFuzzer builds instrument every library of ours for coverage; the fuzz
# targets themselves add the fuzzer's main (fuzz/CMakeLists.txt).
if(VD_BUILD_FUZZ)
  target_compile_options(vd_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vd_options INTERFACE -fsanitize=address,undefined)
endif()
