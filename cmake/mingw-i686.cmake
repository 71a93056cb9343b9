# Cross-compiles xkd for 32-bit Windows with Debian's MinGW-w64 GCC (posix thread model, which
# has std::thread and std::mutex). The third-party parts the target lacks (FFmpeg's libraries,
# libpng, GoogleTest, the header-only CLI11 and nlohmann-json) come from one prefix, which
# `scripts/build-windows --deps` prepares and prints:
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#     -DXKD_DEPS_PREFIX="$(scripts/build-windows --deps)"
#
# Programs built for the target run through scripts/wine-run, so ctest runs the tests under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix names: the unsuffixed ones follow the alternatives, which a -win32 install changes.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# try_compile projects read the toolchain file again without the cache; the environment carries
# the prefix to them.
if(NOT XKD_DEPS_PREFIX AND DEFINED ENV{XKD_DEPS_PREFIX})
  set(XKD_DEPS_PREFIX "$ENV{XKD_DEPS_PREFIX}")
endif()
set(XKD_DEPS_PREFIX "${XKD_DEPS_PREFIX}" CACHE PATH
  "The prefix of the cross-built dependencies (scripts/build-windows --deps prints it)")
if(NOT XKD_DEPS_PREFIX OR NOT IS_DIRECTORY "${XKD_DEPS_PREFIX}")
  message(FATAL_ERROR "XKD_DEPS_PREFIX must name the folder that scripts/build-windows --deps prints")
endif()
set(ENV{XKD_DEPS_PREFIX} "${XKD_DEPS_PREFIX}")

# Libraries, headers and CMake packages come from the prefix and the MinGW runtime only, never
# from the build machine; programs (pkg-config, nasm) come from the build machine.
set(CMAKE_FIND_ROOT_PATH "${XKD_DEPS_PREFIX}" /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${XKD_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The DLL and the tool carry libgcc, libstdc++ and winpthread inside, so they need no MinGW DLL
# beside them; every static library is preferred over an import library (zlib ships both).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

get_filename_component(XKD_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${XKD_WINE_RUN}")
