# 64-bit Windows with mingw-w64, for `cmake --preset windows` (and `make windows`).
# The libraries Windows lacks come from the prefix that scripts/windows-deps
# cross-builds from Debian's sources; zlib and the SDK from the mingw-w64 sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The prefix: given, or the one scripts/windows-deps keeps for today's script
# and Debian versions (it must have been built).
if(NOT TARN_WINDOWS_DEPS AND DEFINED ENV{TARN_WINDOWS_DEPS})
  set(TARN_WINDOWS_DEPS $ENV{TARN_WINDOWS_DEPS})
endif()
if(NOT TARN_WINDOWS_DEPS)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps --path
    OUTPUT_VARIABLE TARN_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS ${TARN_WINDOWS_DEPS}/.complete)
    message(FATAL_ERROR "No Windows dependency prefix: run scripts/windows-deps (or make windows) first")
  endif()
endif()
set(TARN_WINDOWS_DEPS ${TARN_WINDOWS_DEPS} CACHE PATH "The Windows dependency prefix (scripts/windows-deps)")
# try_compile projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${TARN_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the prefix's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} ${TARN_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Self-contained programs and DLL: the C and C++ run times and winpthreads
# linked in, so that nothing but system DLLs is imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

find_program(TARN_WINE wine)
if(TARN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARN_WINE})
endif()
