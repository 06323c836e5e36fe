# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so std::thread
# and std::mutex work). The runtime is linked statically so the executables run on a bare
# Windows (or Wine) without libstdc++/libgcc/winpthread DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the MinGW sysroot only; programs (cmake's own
# helpers, dotnet, makensis) from the build machine. Header-only dependencies the build looks
# up with NO_CMAKE_FIND_ROOT_PATH (nlohmann/json) still come from /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 APIs (GetSystemTimePreciseAsFileTime, per-monitor DPI awareness v2) and wide-char
# Win32 throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Listing a test binary's cases means starting Wine; do it when ctest runs, not on every build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# nlohmann/json comes from Debian's /usr/include, but that folder must never be on the include
# path of a MinGW compile (glibc's headers would shadow the MinGW ones). Offer a folder that
# holds only the nlohmann headers instead; the top-level lookup then finds it already set.
if(CMAKE_BINARY_DIR AND EXISTS /usr/include/nlohmann/json.hpp)
  set(_corvane_json_dir ${CMAKE_BINARY_DIR}/mingw-nlohmann-include)
  if(NOT EXISTS ${_corvane_json_dir}/nlohmann)
    file(MAKE_DIRECTORY ${_corvane_json_dir})
    file(CREATE_LINK /usr/include/nlohmann ${_corvane_json_dir}/nlohmann SYMBOLIC)
  endif()
  set(NLOHMANN_JSON_INCLUDE ${_corvane_json_dir} CACHE PATH "nlohmann/json headers only" FORCE)
endif()
