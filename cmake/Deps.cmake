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
# The engine adds a backtrace to the pending exception through a borrowed reference; when
# memory runs out meanwhile, the out-of-memory error it throws instead frees that exception
# and the backtrace goes on writing into freed memory (a script that filled its memory
# crashed the program). Those calls go through a copy that holds its own reference; the
# fetched source stays as Debian ships it.
file(READ ${QJS_DIR}/quickjs.c QJS_SOURCE)
set(QJS_PENDING "build_backtrace\\(((s->)?ctx), (((s->)?ctx->)?rt->current_exception)")
string(REGEX MATCHALL "${QJS_PENDING}" QJS_CALLS "${QJS_SOURCE}")
list(LENGTH QJS_CALLS QJS_CALL_COUNT)
set(QJS_BEFORE "/* Note: it is important that no exception is returned by this function */\nstatic BOOL is_backtrace_needed")
string(FIND "${QJS_SOURCE}" "${QJS_BEFORE}" QJS_AT)
if(NOT QJS_CALL_COUNT EQUAL 3 OR QJS_AT EQUAL -1)
  message(FATAL_ERROR "QuickJS source in ${QJS_DIR} is not the one this build mends (run scripts/setup)")
endif()
string(REGEX REPLACE "${QJS_PENDING}" "build_backtrace_owned(\\1, \\3" QJS_SOURCE "${QJS_SOURCE}")
string(REPLACE "${QJS_BEFORE}" "static void build_backtrace_owned(JSContext *ctx, JSValueConst error_obj, const char *filename,
                                  int line_num, int col_num, int backtrace_flags)
{
    JSValue owned = JS_DupValue(ctx, error_obj);
    build_backtrace(ctx, owned, filename, line_num, col_num, backtrace_flags);
    JS_FreeValue(ctx, owned);
}

${QJS_BEFORE}" QJS_SOURCE "${QJS_SOURCE}")
set(QJS_MENDED ${CMAKE_BINARY_DIR}/quickjs/quickjs.c)
set(QJS_WRITTEN "")
if(EXISTS ${QJS_MENDED})
  file(READ ${QJS_MENDED} QJS_WRITTEN)
endif()
if(NOT QJS_WRITTEN STREQUAL QJS_SOURCE)  # rewritten only when it changes, or it is built again
  file(WRITE ${QJS_MENDED} "${QJS_SOURCE}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QJS_DIR}/quickjs.c)
add_library(quickjs STATIC
  ${QJS_MENDED} ${QJS_DIR}/dtoa.c ${QJS_DIR}/libregexp.c ${QJS_DIR}/libunicode.c ${QJS_DIR}/cutils.c)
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
