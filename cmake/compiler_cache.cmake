# ccache, set up so that a fresh clone in another folder still hits the cache:
# paths are rewritten relative to the source tree (base_dir) and the hash
# ignores the working directory.
find_program(VD_CCACHE ccache)
if(VD_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(VD_CCACHE_ENV
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      "CCACHE_NOHASHDIR=true"
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${VD_CCACHE_ENV} ${VD_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${VD_CCACHE_ENV} ${VD_CCACHE})
endif()
