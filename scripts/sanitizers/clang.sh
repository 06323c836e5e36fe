# Sourced by everything that builds or runs the clang 16 instrumented builds (the sanitized
# suites, the fuzz suite and the fuzz campaign).

# clang 16's runtime cannot start the symbolizer Debian links on PATH: by its real path, reports
# name functions and lines, and the leak suppressions (which match on function names) work.
for symbolizer_ in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer; do
  if [ -x "$symbolizer_" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer_" TSAN_SYMBOLIZER_PATH="$symbolizer_"
    break
  fi
done
unset symbolizer_

# A build folder configured by another compiler is started afresh: CMake cannot switch in place.
clang_build_folder() {
  if [ -f "$1/CMakeCache.txt" ] && ! grep -q "CMAKE_CXX_COMPILER:.*=.*clang++-16" "$1/CMakeCache.txt"; then
    rm -rf "$1"
  fi
}
