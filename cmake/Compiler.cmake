# Language level, warnings and sanitizers, the same for every target of the project.

option(WEX_WERROR "Treat warnings as errors" OFF)
set(WEX_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them")
option(WEX_SLOW_ROADS "Build the kernel without its fast roads, so that every step takes its general road" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

find_package(Threads REQUIRED)

# Error records and traces name source files from the project's root, wherever it was built.
# ccache hands the compiler paths relative to the build directory, so both forms are mapped.
file(RELATIVE_PATH root_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/kernel)
string(REGEX REPLACE "kernel$" "" root_from_build ${root_from_build})
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/= -fmacro-prefix-map=${root_from_build}=)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(WEX_WERROR)
  add_compile_options(-Werror)
endif()
if(WEX_SLOW_ROADS)
  add_compile_definitions(WEX_SLOW_ROADS=1)
endif()
if(WEX_SANITIZE)
  add_compile_options(-fsanitize=${WEX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${WEX_SANITIZE})
endif()

# Holds a target to the rules of the deliverables: no exceptions, no RTTI, nothing exported unless declared so.
function(wex_product target)
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti -fno-semantic-interposition -Wshadow -Wformat=2 -Wcast-function-type -Wmissing-declarations)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# wex_shared_library(<target> [EXPORTS <version script>] <source>...)
# A shared library of the deliverables, with its soname. Its calls to its own procedures bind locally.
function(wex_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" EXPORTS "")
  if(NOT arg_EXPORTS)
    set(arg_EXPORTS ${PROJECT_SOURCE_DIR}/cmake/only_c.map)
  endif()
  add_library(${target} SHARED ${arg_UNPARSED_ARGUMENTS})
  wex_product(${target})
  target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORTS} -Wl,-Bsymbolic-functions)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${arg_EXPORTS})
endfunction()
