# One helper per kind of target, so each module's CMakeLists is one short call.

set(CORVALE_WARNINGS -Wall -Wextra -Werror)

# Headers nearly every file includes, precompiled once per target: parsing
# them dominated the build (nlohmann/json alone is ~25,000 lines).
set(CORVALE_PCH_HEADERS
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <vector> <nlohmann/json.hpp>)
set(CORVALE_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# Every library and test executable compiles its sources eight at a time as
# one unit: parsing the same headers and instantiating the same JSON, Qt and
# test-framework templates once per batch instead of once per file halved the
# build. Unity units include the sources, so GCC takes their anonymous-
# namespace types for a header's and would warn about classes using them.
set(CORVALE_UNITY_BATCH 8)
set(CORVALE_UNITY_OPTIONS -Wno-subobject-linkage)
# Test code is compiled, not optimised: at -O2 it cost half the build, and
# the work it drives runs in the optimised libraries.
set(CORVALE_TEST_OPTIONS -O0 ${CORVALE_UNITY_OPTIONS})
# Seconds a test executable may run before CTest ends it: far beyond any of
# them, far below a hang eating the CI budget.
set(CORVALE_TEST_TIMEOUT 240)

# The model server program starts this many seconds late for the test
# programs (cmake/model-server-for-tests.in): longer than a loaded machine
# takes to start it, so a test that bounds its program's first model load
# by less fails on every machine, not only on a busy one. A test waits for
# such a step as long as the wait for a hang (Platform/testing/HangGuard.h).
set(CORVALE_TEST_MODEL_SERVER_START_DELAY 12)

# Every test's environment. A sanitized build (make sanitize) lets a test
# that asks for an impossible allocation get its failure instead of the
# sanitizer's abort, leaves out leaks the libraries we call keep for the
# life of the process, and prints the stack of undefined behaviour. Leaks
# are recorded with whole stacks (tests run about twice as long): the quick
# unwinder stops in libraries built without frame pointers, before the
# frames a suppression names.
set(CORVALE_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen" "CORVALE_TEST_MODEL_SERVER_START_DELAY=${CORVALE_TEST_MODEL_SERVER_START_DELAY}")
if(CORVALE_SANITIZERS)
    set(CORVALE_ASAN_OPTIONS "allocator_may_return_null=1")
    list(APPEND CORVALE_TEST_ENVIRONMENT "ASAN_OPTIONS=${CORVALE_ASAN_OPTIONS}:fast_unwind_on_malloc=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/LeakSanitizer.supp"
        "UBSAN_OPTIONS=print_stacktrace=1")
endif()

# corvale_add_module(<library> DIRS <dir>... [DEPS <lib>...] [PRIVATE_DEPS <lib>...]
#                    [TEST_DEPS <lib>...] [TESTING_DEPS <lib>...] [TESTING_EXCLUDE <file>...]
#                    [PCH <header>...] [PCH_FROM <module>] [EXCLUDE <file>...] [OWN_TEST_MAIN])
# Builds a static library from <dir>/*.cpp (less the EXCLUDE files, relative
# to the current source folder: an executable's main, say) and, with testing on, one
# GoogleTest executable per <dir> that has tests (<dir>/tests/*.cpp), each
# registered with CTest under a time-out: <library>_tests for the module's
# only folder or ".", else <library>_<dir>_tests. Test support with sources
# (<dir>/testing/*.cpp, less the TESTING_EXCLUDE files, which the caller
# builds as it needs) becomes <library>_testing, linked with TESTING_DEPS;
# this module's tests use it and later modules' tests may name it in
# TEST_DEPS. The module's test executables share one precompiled header;
# PCH_FROM shares an earlier module's instead (same headers, same flags).
# With OWN_TEST_MAIN a TEST_DEPS library supplies main() (Qt tests need an
# application object before any test runs). PCH adds module-wide headers to
# the precompiled set (Qt's, for the Qt modules). Sets
# <library>_TEST_TARGETS in the caller's scope.
function(corvale_add_module NAME)
    cmake_parse_arguments(M "OWN_TEST_MAIN" "PCH_FROM" "DIRS;DEPS;PRIVATE_DEPS;TEST_DEPS;TESTING_DEPS;TESTING_EXCLUDE;PCH;EXCLUDE"
        ${ARGN})
    set(sources)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()
    foreach(excluded IN LISTS M_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()

    corvale_unity_sources(units ${NAME} ${CORVALE_UNITY_BATCH} ${sources})
    add_library(${NAME} STATIC ${units})
    corvale_moc_only_qobjects(${NAME})
    target_compile_options(${NAME} PRIVATE ${CORVALE_UNITY_OPTIONS})
    corvale_expose_headers(${NAME} PUBLIC ${M_DIRS})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    if(M_PCH_FROM)
        target_precompile_headers(${NAME} REUSE_FROM ${M_PCH_FROM})
    else()
        target_precompile_headers(${NAME} PRIVATE ${CORVALE_PCH_HEADERS} ${M_PCH})
    endif()

    set(test_targets)
    if(BUILD_TESTING)
        corvale_add_testing_library(${NAME} "${M_DIRS}" "${M_TESTING_DEPS}" "${M_TESTING_EXCLUDE}")
        if(TARGET ${NAME}_testing)
            list(PREPEND M_TEST_DEPS ${NAME}_testing)
        endif()
        list(LENGTH M_DIRS dir_count)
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
            corvale_add_test_executable(${test_name} ${NAME} "${dir_tests}" "${NAME};${M_TEST_DEPS}"
                "${M_PCH_FROM}" "${M_PCH}" "${M_OWN_TEST_MAIN}")
            list(APPEND test_targets ${test_name})
        endforeach()
    endif()
    set(${NAME}_TEST_TARGETS ${test_targets} PARENT_SCOPE)
endfunction()

# corvale_add_tests(<name> DIR <dir> DEPS <lib>... [PCH_FROM <module>] [PCH <header>...]
#                   [OWN_TEST_MAIN])
# The GoogleTest executable <name>_tests from <dir>/tests/*.cpp, for a folder
# whose subfolders are modules of their own and whose tests exercise them
# together; the arguments mean what they mean to corvale_add_module.
function(corvale_add_tests NAME)
    cmake_parse_arguments(T "OWN_TEST_MAIN" "DIR;PCH_FROM" "DEPS;PCH" ${ARGN})
    if(NOT BUILD_TESTING)
        return()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/tests/*.cpp)
    corvale_add_test_executable(${NAME}_tests ${NAME} "${tests}" "${T_DEPS}" "${T_PCH_FROM}" "${T_PCH}"
        "${T_OWN_TEST_MAIN}")
    corvale_expose_headers(${NAME}_tests PRIVATE ${T_DIR}/tests)
endfunction()

# One GoogleTest executable of <module>, registered with CTest under the
# time-out. The first of a module's executables precompiles the test header
# (unless the module takes <pch_from>'s) and the others reuse it. With
# <own_test_main> true a library supplies main().
function(corvale_add_test_executable TEST_NAME MODULE SOURCES LIBRARIES PCH_FROM PCH OWN_TEST_MAIN)
    if(OWN_TEST_MAIN)
        set(test_main GTest::gtest)
    else()
        set(test_main GTest::gtest_main)
    endif()
    corvale_unity_sources(units ${TEST_NAME} ${CORVALE_UNITY_BATCH} ${SOURCES})
    add_executable(${TEST_NAME} ${units})
    corvale_moc_only_qobjects(${TEST_NAME})
    set_property(GLOBAL APPEND PROPERTY CORVALE_TEST_EXECUTABLES ${TEST_NAME})
    target_compile_options(${TEST_NAME} PRIVATE ${CORVALE_WARNINGS} ${CORVALE_TEST_OPTIONS})
    target_link_libraries(${TEST_NAME} PRIVATE ${LIBRARIES} GTest::gmock ${test_main} platform_ml_restart)
    get_property(pch_holder GLOBAL PROPERTY ${MODULE}_TEST_PCH_HOLDER)
    if(NOT pch_holder AND PCH_FROM)
        get_property(pch_holder GLOBAL PROPERTY ${PCH_FROM}_TEST_PCH_HOLDER)
    endif()
    if(pch_holder)
        target_precompile_headers(${TEST_NAME} REUSE_FROM ${pch_holder})
    else()
        target_precompile_headers(${TEST_NAME} PRIVATE ${CORVALE_PCH_HEADERS} ${CORVALE_TEST_PCH_HEADERS} ${PCH})
        set_property(GLOBAL PROPERTY ${MODULE}_TEST_PCH_HOLDER ${TEST_NAME})
    endif()
    # One CTest entry per executable: a process that writes or loads a model
    # loads libtorch (hundreds of shared libraries), to write it or in its
    # model server, which would dominate a per-case run.
    # An executable whose suites take long enough to hold up a run on their
    # own gives them entries of their own (CORVALE_TEST_PARTS_<name>: each
    # entry's name, then a GoogleTest filter of its suites).
    # Started with the model runtime's settings, which the processes it
    # starts inherit, so that none of them loads its libraries twice.
    set(filter "")
    set(parts ${CORVALE_TEST_PARTS_${TEST_NAME}})
    while(parts)
        list(POP_FRONT parts part part_filter)
        corvale_register_test(${part} ${TEST_NAME} --gtest_filter=${part_filter})
        string(APPEND filter ":${part_filter}")
    endwhile()
    if(filter)
        string(SUBSTRING "${filter}" 1 -1 filter)
        set(filter --gtest_filter=-${filter})
    endif()
    corvale_register_test(${TEST_NAME} ${TEST_NAME} ${filter})
endfunction()

# corvale_register_test(<entry> <test-executable> [<argument>...])
function(corvale_register_test ENTRY TEST_NAME)
    add_test(NAME ${ENTRY} COMMAND run_with_runtime_settings $<TARGET_FILE:${TEST_NAME}> --gtest_brief=1 ${ARGN})
    set_tests_properties(${ENTRY} PROPERTIES ENVIRONMENT "${CORVALE_TEST_ENVIRONMENT}" TIMEOUT ${CORVALE_TEST_TIMEOUT})
    corvale_test_homes(${ENTRY})
endfunction()

# corvale_test_homes(<entry>...)
# Runs each CTest entry with homes of its own: HOME and the XDG data, config
# and cache folders in test-homes/<entry> of the build folder, so that
# nothing a test stores, or a library it uses writes by itself, reaches the
# real user's folders (the application's test programs make private ones
# besides). Each run starts with them empty, and fails when something was
# written into a HOME (scripts/test-homes, run by the fixture required here,
# which also fails an entry that was given no homes). Call it after the
# entry's own ENVIRONMENT is set.
function(corvale_test_homes)
    foreach(entry IN LISTS ARGN)
        set(homes ${CMAKE_BINARY_DIR}/test-homes/${entry})
        set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT HOME=${homes}/home XDG_DATA_HOME=${homes}/data
            XDG_CONFIG_HOME=${homes}/config XDG_CACHE_HOME=${homes}/cache)
        set_property(TEST ${entry} APPEND PROPERTY FIXTURES_REQUIRED corvale_test_homes)
    endforeach()
endfunction()

# corvale_unity_sources(<out-var> <target> <batch> <source>...)
# The unity sources of <target>, written into the build folder: <batch> of
# <source> (absolute paths) in each, included by their path relative to the
# unit. CMake's own unity build includes them by absolute path, which made
# every object of a clone in another folder miss the compiler cache; these
# units, and with them the file names the compiler records, read the same in
# every clone. The header beside each source comes along (not compiled), for
# AUTOMOC to find the classes it declares.
function(corvale_unity_sources OUT TARGET BATCH)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_unity)
    set(units)
    set(headers)
    set(content "")
    list(LENGTH ARGN total)
    set(index 0)
    foreach(source IN LISTS ARGN)
        file(RELATIVE_PATH path ${folder} ${source})
        string(APPEND content "#include \"${path}\"\n")
        string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
        if(EXISTS ${header})
            list(APPEND headers ${header})
        endif()
        math(EXPR index "${index} + 1")
        math(EXPR place_in_batch "${index} % ${BATCH}")
        if(place_in_batch EQUAL 0 OR index EQUAL total)
            list(LENGTH units number)
            set(unit ${folder}/unity_${number}.cpp)
            file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
            list(APPEND units ${unit})
            set(content "")
        endif()
    endforeach()
    set(${OUT} ${units} ${headers} PARENT_SCOPE)
endfunction()

# Turns AUTOMOC off for <target> when none of its headers declares a class
# for moc: it would still scan them and compile an empty unit, two seconds a
# target for half of them.
function(corvale_moc_only_qobjects TARGET)
    get_target_property(sources ${TARGET} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.h$")
            file(STRINGS ${source} declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
            if(declarations)
                return()
            endif()
        endif()
    endforeach()
    set_target_properties(${TARGET} PROPERTIES AUTOMOC OFF)
endfunction()

# corvale_build_folder_path(<out-var> <target>)
# The file of <target> by its path inside the build folder, for a test to
# find through Platform/testing/BuildFolderPath.h: a path of the checkout
# compiled into a test would keep a clone in another folder from the cache.
function(corvale_build_folder_path OUT TARGET)
    set(${OUT} "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${TARGET}>,${CMAKE_BINARY_DIR}>" PARENT_SCOPE)
endfunction()

# corvale_drop_qt_test_folders()
# Qt's test library gives every target that links it the paths of its source
# and build folders (for QFINDTESTDATA, which no test uses); tests find them
# through Platform/testing/BuildFolderPath.h instead. Call it after
# find_package(Qt6 COMPONENTS Test).
function(corvale_drop_qt_test_folders)
    get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
endfunction()

# corvale_expose_headers(<target> <PUBLIC|INTERFACE> <dir>...)
# Makes the headers of the module folders <dir> (relative to the current
# source folder; "." is the module's top-level headers alone) includable, by
# their path from the source root, by <target> and what links it, and by
# nothing else: each target gets an include root of its own in the build
# tree, holding links to just its folders.
function(corvale_expose_headers TARGET SCOPE)
    set(root ${CMAKE_BINARY_DIR}/include/${TARGET})
    file(RELATIVE_PATH module ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(dir IN LISTS ARGN)
        if(dir STREQUAL ".")
            file(MAKE_DIRECTORY ${root}/${module})
            file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
            foreach(header IN LISTS headers)
                file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${module}/${header} SYMBOLIC)
            endforeach()
        else()
            get_filename_component(parent ${root}/${module}/${dir} DIRECTORY)
            file(MAKE_DIRECTORY ${parent})
            file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${root}/${module}/${dir} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${TARGET} ${SCOPE} ${root})
endfunction()

# The library <module>_testing from <dir>/testing/*.cpp, less the EXCLUDE
# files, if there are any.
function(corvale_add_testing_library NAME DIRS TESTING_DEPS EXCLUDE)
    set(sources)
    foreach(dir IN LISTS DIRS)
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/testing/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()
    foreach(excluded IN LISTS EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${NAME}_testing STATIC ${sources})
    target_compile_options(${NAME}_testing PRIVATE ${CORVALE_WARNINGS} ${CORVALE_TEST_OPTIONS})
    target_link_libraries(${NAME}_testing PUBLIC ${NAME} PRIVATE ${TESTING_DEPS})
endfunction()

# corvale_use_file_call_seam(<test-target>)
# Routes the fsync, fdatasync, rename and unlink calls of <test-target>'s
# statically linked code (our libraries, its tests) through
# Platform/testing/seams/FileCallSeam, with the linker's --wrap, so that its
# tests may record them, fail them, or kill a child process at a rename
# (Platform/testing/seams/ChildKilledAtRename). Product code is untouched;
# the calls pass straight through while no test installs a hook.
function(corvale_use_file_call_seam TARGET)
    target_link_libraries(${TARGET} PRIVATE platform_file_call_seam)
    target_link_options(${TARGET} PRIVATE
        "LINKER:--wrap=fsync,--wrap=fdatasync,--wrap=rename,--wrap=unlink")
endfunction()

# corvale_add_benchmark(<name> <source>... [DEPS <lib>...])
function(corvale_add_benchmark NAME)
    cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
    add_executable(${NAME} ${B_UNPARSED_ARGUMENTS})
    target_compile_options(${NAME} PRIVATE ${CORVALE_WARNINGS})
    # benchmark_main comes first: a test-support library among the
    # dependencies that holds GoogleTest's main() would otherwise give the
    # program its main, which runs no benchmark at all. A benchmark with a
    # main() of its own keeps it (object files come before every library).
    target_link_libraries(${NAME} PRIVATE benchmark::benchmark_main ${B_DEPS} benchmark::benchmark platform_ml_restart)
    corvale_check_benchmark_list(${NAME})
endfunction()

# CI runs no benchmark but checks that each one lists its benchmarks, which
# a program that took another main() does not.
function(corvale_check_benchmark_list NAME)
    add_test(NAME ${NAME}_lists_benchmarks COMMAND run_with_runtime_settings $<TARGET_FILE:${NAME}> --benchmark_list_tests)
    set_tests_properties(${NAME}_lists_benchmarks PROPERTIES
        ENVIRONMENT "${CORVALE_TEST_ENVIRONMENT}" TIMEOUT ${CORVALE_TEST_TIMEOUT}
        PASS_REGULAR_EXPRESSION "(^|\n)[A-Za-z_][^ \n]*(\n|$)"
        FAIL_REGULAR_EXPRESSION "\\[==========\\]|Running main\\(\\)")
    corvale_test_homes(${NAME}_lists_benchmarks)
endfunction()

# corvale_place_model_server(<folder>...)
# Every program of the given source folders (relative to the checkout) may
# load a model, and so finds the model server program beside it
# (Platform/ml/ModelServerConnection): each depends on it, and a link to it lies in
# each of their build folders. With testing on, that link is a script that
# runs it late under CTest (cmake/model-server-for-tests.in); the platform's
# own programs, whose tests are about the server, lie beside the real one.
function(corvale_place_model_server)
    set(links)
    foreach(folder IN LISTS ARGN)
        get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "corvale_model_server")
                list(APPEND programs ${target})
            endif()
        endforeach()
        if(folder STREQUAL "Platform")
            continue()
        endif()
        set(link ${CMAKE_BINARY_DIR}/${folder}/corvale-model-server)
        file(RELATIVE_PATH server ${CMAKE_BINARY_DIR}/${folder} ${CMAKE_BINARY_DIR}/Platform/corvale-model-server)
        if(BUILD_TESTING)
            # Not through a link an earlier configuration left: that would
            # overwrite the server program itself.
            file(REMOVE ${link})
            configure_file(${CMAKE_SOURCE_DIR}/cmake/model-server-for-tests.in ${link}
                FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                WORLD_EXECUTE @ONLY)
        else()
            add_custom_command(OUTPUT ${link}
                COMMAND ${CMAKE_COMMAND} -E create_symlink ${server} ${link}
                DEPENDS corvale_model_server VERBATIM)
            list(APPEND links ${link})
        endif()
    endforeach()
    add_custom_target(corvale_model_server_links DEPENDS corvale_model_server ${links})
    foreach(program IN LISTS programs)
        add_dependencies(${program} corvale_model_server_links)
    endforeach()
endfunction()
