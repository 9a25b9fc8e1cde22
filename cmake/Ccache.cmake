# Compiles through ccache where it is installed. The cache keys use paths relative to the source
# tree (CCACHE_BASEDIR) and leave out the build folder (CCACHE_NOHASHDIR), so a second clone or
# worktree of the project on the same machine hits the entries the first one wrote.
# TESK_CCACHE=OFF, or a launcher given on the command line, turns it off.
option(TESK_CCACHE "Compile through ccache when it is installed" ON)
if(TESK_CCACHE AND CMAKE_HOST_UNIX AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TESK_CCACHE_PROGRAM ccache)
  if(TESK_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
                                    ${TESK_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endif()
