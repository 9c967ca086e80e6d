# The i386 toolchain with clang instead of GCC (fuzzing: libFuzzer and the i386 sanitizer runtimes of clang 14).
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
