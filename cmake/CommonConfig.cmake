# What every target of this project is built with, in one place: the
# language level, the compiler launcher, the sanitizer build, the warnings and
# compile options (the interface target vn_options) and the version header.
# Included once by the top CMakeLists.txt, after project().

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# VN_SANITIZE: "" (none), "address" (ASan+UBSan) or "thread" (TSan).
# A build mode, so for the whole tree rather than per target: every object
# in a sanitized program must be instrumented (TSan reports races through
# code it did not see), the tools and test helpers included.
set(VN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE VN_SANITIZE PROPERTY STRINGS "" address thread)
if(VN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VN_SANITIZE is \"${VN_SANITIZE}\": use empty, address or thread")
endif()

# vn_options: the warnings and compile options of our own code. Every target
# built from this tree links it PRIVATE (libraries, the program, the tools,
# tests, test helpers and benchmarks), so that a change here reaches them all.
# -Wrestrict is off: GCC 12 reports false overlaps inside std::string
# concatenation at -O3 (GCC bug 105329).
add_library(vn_options INTERFACE)
target_compile_options(vn_options INTERFACE -Wall -Wextra -Werror
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# The version, from project() alone: the program's banner, window titles and
# the package take it from here. Generated into the build tree as
# common/Version.h, beside the sources' include root.
set(VN_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${VN_GENERATED_INCLUDE_DIR}/common/Version.h @ONLY)

# vn_add_library(name sources...): one static library of the program, built
# with vn_options; its users include its headers as "folder/Header.h".
function(vn_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${VN_GENERATED_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE vn_options)
endfunction()
