# Every third-party library, found once; modules link the two bundles below.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(libjpeg-turbo CONFIG REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(X11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)

pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SENTENCEPIECE REQUIRED IMPORTED_TARGET sentencepiece)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(V4L2 REQUIRED IMPORTED_TARGET libv4l2)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# QuickJS, fetched as source by scripts/setup, built static.
set(QJS_DIR ${QUORIN_DEPS_DIR}/quickjs)
if(NOT EXISTS ${QJS_DIR}/quickjs.c)
  message(FATAL_ERROR "QuickJS sources missing in ${QJS_DIR}: run scripts/setup")
endif()
file(READ ${QJS_DIR}/VERSION QJS_VERSION)
string(STRIP "${QJS_VERSION}" QJS_VERSION)
add_library(quickjs STATIC
  ${QJS_DIR}/quickjs.c ${QJS_DIR}/dtoa.c ${QJS_DIR}/libregexp.c ${QJS_DIR}/libunicode.c ${QJS_DIR}/cutils.c)
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="${QJS_VERSION}")
target_compile_options(quickjs PRIVATE -w -O2)
# The engine shifts signed values as C compilers allow in practice; UBSan would stop every
# script test there. Our own code stays checked.
if(QUORIN_SANITIZE)
  target_compile_options(quickjs PRIVATE -fno-sanitize=undefined)
endif()
target_include_directories(quickjs SYSTEM PUBLIC ${QJS_DIR})
target_link_libraries(quickjs PUBLIC m Threads::Threads)

# ONNX Runtime: headers only at build time; the library is loaded at run time.
set(ORT_DIR ${QUORIN_DEPS_DIR}/onnxruntime)
if(NOT EXISTS ${ORT_DIR}/include/onnxruntime_c_api.h)
  message(FATAL_ERROR "ONNX Runtime headers missing in ${ORT_DIR}: run scripts/setup")
endif()
add_library(onnxruntime_headers INTERFACE)
target_include_directories(onnxruntime_headers SYSTEM INTERFACE ${ORT_DIR}/include)
# Only the loader learns the library's place: a path in every file's command line would make
# each checkout compile everything apart (compiler caches key on it).
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/base/onnx_runtime.cpp PROPERTIES
  COMPILE_DEFINITIONS QUORIN_ORT_LIBRARY="${ORT_DIR}/lib/libonnxruntime.so.1")

add_library(quorin_deps_core INTERFACE)
target_link_libraries(quorin_deps_core INTERFACE
  Threads::Threads nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto CURL::libcurl
  ICU::uc ICU::i18n PNG::PNG ZLIB::ZLIB libjpeg-turbo::turbojpeg PkgConfig::RE2
  PkgConfig::QRENCODE PkgConfig::SENTENCEPIECE Boost::headers quickjs onnxruntime_headers ${CMAKE_DL_LIBS})

add_library(quorin_deps_platform INTERFACE)
target_link_libraries(quorin_deps_platform INTERFACE
  PkgConfig::TESSERACT PkgConfig::WEBKIT PkgConfig::PORTAUDIO PkgConfig::LIBARCHIVE
  PkgConfig::V4L2 Fontconfig::Fontconfig X11::X11 X11::Xext X11::Xcomposite X11::Xdamage X11::Xfixes X11::Xrandr)
