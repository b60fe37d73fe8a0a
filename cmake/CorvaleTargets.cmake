# One helper per kind of target, so each module's CMakeLists is one short call.

set(CORVALE_WARNINGS -Wall -Wextra -Werror)

# Headers nearly every file includes, precompiled once per target: parsing
# them dominated the build (nlohmann/json alone is ~25,000 lines).
set(CORVALE_PCH_HEADERS
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <vector> <nlohmann/json.hpp>)
set(CORVALE_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# corvale_add_module(<library> DIRS <dir>... [DEPS <lib>...] [PRIVATE_DEPS <lib>...]
#                    [TEST_DEPS <lib>...] [PCH <header>...] [OWN_TEST_MAIN])
# Builds a static library from <dir>/*.cpp and one GoogleTest executable,
# <library>_tests, from <dir>/tests/*.cpp, registered with CTest. With
# OWN_TEST_MAIN a TEST_DEPS library supplies main() (Qt tests need an
# application object before any test runs). PCH adds module-wide headers to
# the precompiled set (Qt's, for the Qt modules).
function(corvale_add_module NAME)
    cmake_parse_arguments(M "OWN_TEST_MAIN" "" "DIRS;DEPS;PRIVATE_DEPS;TEST_DEPS;PCH" ${ARGN})
    set(sources)
    set(tests)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/*.cpp)
        list(APPEND sources ${dir_sources})
        list(APPEND tests ${dir_tests})
    endforeach()

    add_library(${NAME} STATIC ${sources})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    target_precompile_headers(${NAME} PRIVATE ${CORVALE_PCH_HEADERS} ${M_PCH})

    if(tests)
        add_executable(${NAME}_tests ${tests})
        target_compile_options(${NAME}_tests PRIVATE ${CORVALE_WARNINGS})
        if(M_OWN_TEST_MAIN)
            set(test_main GTest::gtest)
        else()
            set(test_main GTest::gtest_main)
        endif()
        target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${M_TEST_DEPS} GTest::gmock ${test_main})
        target_precompile_headers(${NAME}_tests PRIVATE ${CORVALE_PCH_HEADERS} ${CORVALE_TEST_PCH_HEADERS} ${M_PCH})
        # One CTest entry per executable: every process start loads libtorch
        # (hundreds of shared libraries), which would dominate a per-case run.
        add_test(NAME ${NAME}_tests COMMAND ${NAME}_tests --gtest_brief=1)
        set_tests_properties(${NAME}_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()

# corvale_add_benchmark(<name> <source>... [DEPS <lib>...])
function(corvale_add_benchmark NAME)
    cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
    add_executable(${NAME} ${B_UNPARSED_ARGUMENTS})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    target_link_libraries(${NAME} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

