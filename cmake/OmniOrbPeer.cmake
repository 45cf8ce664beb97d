# Programs built on omniORB, for the far end of a socket in tests and benchmarks. No deliverable links to it.
include_guard(GLOBAL)

# wex_omniorb_peer(<name> [IDL <file>...] SOURCES <file>... [ANY])
# The sources include "<stem of an IDL file>.hh". ANY adds TypeCodes and the operators of CORBA::Any.
function(wex_omniorb_peer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ANY" "" "IDL;SOURCES")
  find_program(OMNIIDL omniidl REQUIRED)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.generated)
  file(MAKE_DIRECTORY ${folder})
  set(endings .hh SK.cc)
  set(libraries omniORB4 omnithread)
  if(arg_ANY)
    set(idl_options -Wba)
    list(APPEND endings DynSK.cc)
    list(PREPEND libraries omniDynamic4)
  endif()

  add_executable(${name} ${arg_SOURCES})
  foreach(idl IN LISTS arg_IDL)
    cmake_path(ABSOLUTE_PATH idl)
    cmake_path(GET idl STEM stem)
    list(TRANSFORM endings PREPEND ${folder}/${stem} OUTPUT_VARIABLE generated)
    add_custom_command(OUTPUT ${generated} COMMAND ${OMNIIDL} -bcxx ${idl_options} -C${folder} ${idl} DEPENDS ${idl})
    set_source_files_properties(${generated} PROPERTIES COMPILE_OPTIONS -w)
    target_sources(${name} PRIVATE ${generated})
  endforeach()
  target_include_directories(${name} SYSTEM PRIVATE ${folder})
  target_link_libraries(${name} PRIVATE ${libraries} Threads::Threads)

  # A sanitizer would only report on the library, which is not built with one.
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()
