# Whether the compiler and its C++ library can build this program: the C++20
# features that it uses, tried at configure time, so that a compiler too old
# stops here with what to use instead rather than deep in the build.
include(CheckCXXSourceCompiles)
include(${CMAKE_CURRENT_LIST_DIR}/llvm-programs.cmake)

check_cxx_source_compiles([=[
#include <source_location>
#include <span>
#include <string_view>

struct place {
  int line;
  int column;
};

constinit int calls = 0;

place where(std::source_location here = std::source_location::current()) {
  ++calls;
  return {.line = static_cast<int>(here.line()), .column = static_cast<int>(here.column())};
}

int main(int argc, char** argv) {
  const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
  const std::string_view first = arguments.empty() ? "" : arguments.front();
  if (first.starts_with("-")) [[unlikely]] {
    return 1;
  } else [[likely]] {
    return where().line > 0 ? 0 : calls;
  }
}
]=] TQE_CXX_WORKS)

if(NOT TQE_CXX_WORKS)
  # Checked again at the next configure, after the compiler is changed.
  unset(TQE_CXX_WORKS CACHE)
  message(FATAL_ERROR "This compiler and its C++ library (${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}, "
    "${CMAKE_CXX_COMPILER}) cannot build this program, which needs C++20 with <source_location>, <span>, "
    "constinit, designated initializers, std::string_view::starts_with and [[likely]]. Known to work: GCC 12 "
    "or later with libstdc++ (Debian's g++), and Clang ${TQE_LLVM_VERSION_RANGE} with libc++ (the clang preset "
    "finds one). Configure afresh with one of them, such as: CXX=g++ cmake --fresh --preset <preset>.")
endif()
