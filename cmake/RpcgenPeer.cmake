# Stubs made by rpcgen over libtirpc, for the far end of a socket in tests and benchmarks. No deliverable links to it.
include_guard(GLOBAL)

# wex_rpcgen_stubs(<name> <stem>)
# A library of the stubs for <stem>.x, with the header <stem>.h. What links it is built without the project's
# warnings and sanitizers.
function(wex_rpcgen_stubs name stem)
  find_program(RPCGEN rpcgen REQUIRED)
  find_path(TIRPC_INCLUDE_DIR rpc/rpc.h PATH_SUFFIXES tirpc REQUIRED)
  find_library(TIRPC_LIBRARY tirpc REQUIRED)

  # rpcgen names the header after its input, so that must lie beside the output.
  configure_file(${stem}.x ${stem}.x COPYONLY)
  set(generated ${stem}.h ${stem}_xdr.c ${stem}_clnt.c ${stem}_svc.c)
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${generated}
    COMMAND ${RPCGEN} -h -o ${stem}.h ${stem}.x
    COMMAND ${RPCGEN} -c -o ${stem}_xdr.c ${stem}.x
    COMMAND ${RPCGEN} -l -o ${stem}_clnt.c ${stem}.x
    COMMAND ${RPCGEN} -m -o ${stem}_svc.c ${stem}.x
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${stem}.x)

  add_library(${name} STATIC ${generated})
  target_include_directories(${name} SYSTEM PUBLIC ${TIRPC_INCLUDE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${name} PUBLIC -w -fno-sanitize=all)
  target_link_options(${name} PUBLIC -fno-sanitize=all)
  target_link_libraries(${name} PUBLIC ${TIRPC_LIBRARY})
endfunction()
