# The interface files that the executable carries: at build time the embed-interface tool reads the repository's
# ui-dist/ folder and writes a table of Brotli-compressed files (with their media types, the script hashes and a
# perfect-hash index) into generated/interface/, which becomes part of zolk_core. Adding or removing a file re-runs
# the configure step; editing one re-runs the tool.
pkg_check_modules(ZOLK_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/embed-interface ${CMAKE_BINARY_DIR}/tools/embed-interface)

set(ZOLK_INTERFACE_DIR ${CMAKE_SOURCE_DIR}/ui-dist)
file(GLOB_RECURSE ZOLK_INTERFACE_FILES CONFIGURE_DEPENDS ${ZOLK_INTERFACE_DIR}/*)
set(ZOLK_INTERFACE_SOURCE ${CMAKE_BINARY_DIR}/generated/interface/embedded_interface_files.cpp)
set(ZOLK_INTERFACE_BLOB ${CMAKE_BINARY_DIR}/generated/interface/embedded_interface_files.bin)
add_custom_command(
  OUTPUT ${ZOLK_INTERFACE_SOURCE} ${ZOLK_INTERFACE_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/interface
  COMMAND zolk_embed_interface ${ZOLK_INTERFACE_DIR} ${ZOLK_INTERFACE_SOURCE} ${ZOLK_INTERFACE_BLOB}
  DEPENDS zolk_embed_interface ${ZOLK_INTERFACE_FILES}
  COMMENT "Embedding the interface files of ui-dist"
  VERBATIM)
target_sources(zolk_core_objects PRIVATE ${ZOLK_INTERFACE_SOURCE})
# The generated source is large and has nothing to gain from the shared precompiled header.
set_source_files_properties(${ZOLK_INTERFACE_SOURCE} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(zolk_core_objects PRIVATE PkgConfig::ZOLK_BROTLI)
target_link_libraries(zolk_core PRIVATE PkgConfig::ZOLK_BROTLI)
if(TARGET zolk_core_shared)
  target_link_libraries(zolk_core_shared PRIVATE PkgConfig::ZOLK_BROTLI)
endif()
