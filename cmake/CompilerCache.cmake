# Compiles through ccache when it is there. Precompiled headers are only
# cached with these relaxations; the base folder lets a clone in another
# folder hit what this one cached. The launcher gives each precompiled header
# a sum of what it was made from, which ccache hashes instead of the header's
# bytes (see cmake/ccache-compile).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_PCH_EXTSUM=1
        ${CMAKE_CURRENT_LIST_DIR}/ccache-compile ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
