# Faster builds where the tools exist: ccache for repeated compiles, mold for links.
find_program(ZOLK_CCACHE ccache)
if(ZOLK_CCACHE)
  # Precompiled headers need these sloppiness flags or ccache never hits.
  set(ZOLK_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros ${ZOLK_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${ZOLK_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZOLK_LAUNCHER})
endif()

find_program(ZOLK_MOLD mold)
if(ZOLK_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
