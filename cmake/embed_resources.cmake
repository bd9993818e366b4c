# Long texts the program sends or shows live as files under src-core/src/<module>/resources/ and are compiled into
# zolk_core, so the code never carries them as string literals. Each file becomes a function in namespace
# zolk::resources, `std::string_view <module>_<name>()`, answering its bytes; <name> is the file name with every
# character that is not a letter or a digit turned into "_" (harness/resources/coordination_instructions.txt gives
# harness_coordination_instructions_txt()). The module's functions are declared in the generated header
# "resources/<module>.hpp". Editing a resource re-runs the configure step and rebuilds its array.
file(GLOB_RECURSE ZOLK_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src-core/src/*/resources/*)
set(ZOLK_RESOURCE_MODULES)
foreach(resource IN LISTS ZOLK_RESOURCE_FILES)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src-core/src ${resource})
  string(REGEX REPLACE "^([^/]+)/resources/(.+)$" "\\1" module "${relative}")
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
  target_sources(zolk_core_objects PRIVATE ${output})
  list(APPEND ZOLK_RESOURCE_MODULES ${module})
  string(APPEND ZOLK_RESOURCE_DECLARATIONS_${module} "[[nodiscard]] std::string_view ${symbol}();\n")
endforeach()

list(REMOVE_DUPLICATES ZOLK_RESOURCE_MODULES)
foreach(module IN LISTS ZOLK_RESOURCE_MODULES)
  set(ZOLK_RESOURCE_MODULE ${module})
  set(ZOLK_RESOURCE_DECLARATIONS "${ZOLK_RESOURCE_DECLARATIONS_${module}}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/embedded_resources.hpp.in
                 ${CMAKE_BINARY_DIR}/generated/resources/${module}.hpp @ONLY)
endforeach()
target_include_directories(zolk_core_objects PRIVATE ${CMAKE_BINARY_DIR}/generated)
