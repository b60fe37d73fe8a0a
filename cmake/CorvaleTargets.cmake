# One helper per kind of target, so each module's CMakeLists is one short call.

set(CORVALE_WARNINGS -Wall -Wextra -Werror)

# Headers nearly every file includes, precompiled once per target: parsing
# them dominated the build (nlohmann/json alone is ~25,000 lines).
set(CORVALE_PCH_HEADERS
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <vector> <nlohmann/json.hpp>)
set(CORVALE_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# Test code is compiled, not optimised: at -O2 it cost half the build, and
# the work it drives runs in the optimised libraries.
set(CORVALE_TEST_OPTIONS -O0)
# Seconds a test executable may run before CTest ends it: far beyond any of
# them, far below a hang eating the CI budget.
set(CORVALE_TEST_TIMEOUT 240)

# corvale_add_module(<library> DIRS <dir>... [DEPS <lib>...] [PRIVATE_DEPS <lib>...]
#                    [TEST_DEPS <lib>...] [PCH <header>...] [OWN_TEST_MAIN])
# Builds a static library from <dir>/*.cpp and, with testing on, one
# GoogleTest executable per <dir> that has tests (<dir>/tests/*.cpp), each
# registered with CTest under a time-out: <library>_tests for the module's
# only folder or ".", else <library>_<dir>_tests. The module's test
# executables share one precompiled header. With OWN_TEST_MAIN a TEST_DEPS
# library supplies main() (Qt tests need an application object before any
# test runs). PCH adds module-wide headers to the precompiled set (Qt's, for
# the Qt modules). Sets <library>_TEST_TARGETS in the caller's scope.
function(corvale_add_module NAME)
    cmake_parse_arguments(M "OWN_TEST_MAIN" "" "DIRS;DEPS;PRIVATE_DEPS;TEST_DEPS;PCH" ${ARGN})
    set(sources)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()

    add_library(${NAME} STATIC ${sources})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    target_precompile_headers(${NAME} PRIVATE ${CORVALE_PCH_HEADERS} ${M_PCH})

    set(test_targets)
    if(BUILD_TESTING)
        list(LENGTH M_DIRS dir_count)
        if(M_OWN_TEST_MAIN)
            set(test_main GTest::gtest)
        else()
            set(test_main GTest::gtest_main)
        endif()
        foreach(dir IN LISTS M_DIRS)
            file(GLOB dir_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/tests/*.cpp)
            if(NOT dir_tests)
                continue()
            endif()
            if(dir STREQUAL "." OR dir_count EQUAL 1)
                set(test_name ${NAME}_tests)
            else()
                string(REPLACE "-" "_" dir_name ${dir})
                set(test_name ${NAME}_${dir_name}_tests)
            endif()
            add_executable(${test_name} ${dir_tests})
            target_compile_options(${test_name} PRIVATE ${CORVALE_WARNINGS} ${CORVALE_TEST_OPTIONS})
            target_link_libraries(${test_name} PRIVATE ${NAME} ${M_TEST_DEPS} GTest::gmock ${test_main})
            if(test_targets)
                list(GET test_targets 0 pch_holder)
                target_precompile_headers(${test_name} REUSE_FROM ${pch_holder})
            else()
                target_precompile_headers(${test_name} PRIVATE ${CORVALE_PCH_HEADERS} ${CORVALE_TEST_PCH_HEADERS} ${M_PCH})
            endif()
            # One CTest entry per executable: every process start loads
            # libtorch (hundreds of shared libraries), which would dominate a
            # per-case run.
            add_test(NAME ${test_name} COMMAND ${test_name} --gtest_brief=1)
            set_tests_properties(${test_name} PROPERTIES
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${CORVALE_TEST_TIMEOUT})
            list(APPEND test_targets ${test_name})
        endforeach()
    endif()
    set(${NAME}_TEST_TARGETS ${test_targets} PARENT_SCOPE)
endfunction()

# corvale_add_benchmark(<name> <source>... [DEPS <lib>...])
function(corvale_add_benchmark NAME)
    cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
    add_executable(${NAME} ${B_UNPARSED_ARGUMENTS})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    target_link_libraries(${NAME} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
