# Long texts the program sends or shows live as files under src-core/src/<module>/resources/ and are compiled into
# zolk_core as byte arrays, so the code never carries them as string literals. Each file becomes, in namespace
# zolk::resources, `unsigned char const <module>_<name>[]` (its bytes, then a terminating 0 that is not counted) and
# `std::size_t const <module>_<name>_size`, where <name> is the file name with every character that is not a letter
# or a digit turned into "_" (harness/resources/coordination_instructions.txt gives
# harness_coordination_instructions_txt). Editing a resource re-runs the configure step and rebuilds its array.
file(GLOB_RECURSE ZOLK_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src-core/src/*/resources/*)
foreach(resource IN LISTS ZOLK_RESOURCE_FILES)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src-core/src ${resource})
  string(REGEX REPLACE "^([^/]+)/resources/(.+)$" "\\1_\\2" symbol "${relative}")
  string(MAKE_C_IDENTIFIER "${symbol}" symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resource})
  file(READ ${resource} bytes HEX)
  string(LENGTH "${bytes}" hex_length)
  math(EXPR ZOLK_RESOURCE_SIZE "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ZOLK_RESOURCE_BYTES "${bytes}")
  set(ZOLK_RESOURCE_SYMBOL ${symbol})
  set(ZOLK_RESOURCE_SOURCE ${relative})
  set(output ${CMAKE_BINARY_DIR}/generated/resources/${symbol}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/embedded_resource.cpp.in ${output} @ONLY)
  target_sources(zolk_core PRIVATE ${output})
endforeach()
