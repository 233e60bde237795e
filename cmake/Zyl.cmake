# Build helpers: a library, its tests or a benchmark takes one call.

function(zyl_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
        $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
    if(ZYL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The standard headers that most sources include, through this tree's headers or their own:
# parsed once per target into a precompiled header instead of once per source (about 1.5 s of
# parsing each, against 0.4 s to load the precompiled header). The test programs add Google
# Test's headers. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, to check that every
# source still includes what it uses.
set(ZYL_PRECOMPILED_HEADERS
    algorithm atomic chrono cmath cstddef cstdint cstdio cstdlib cstring functional future limits
    list map memory mutex set sstream stdexcept string thread utility vector)

# zyl_precompile(target [REUSE_FROM other] [HEADERS header...]): the target's precompiled header
# of those headers and the given ones (names as in an angle-bracket include), for its C++ sources
# only; or that of another target built with the same flags.
function(zyl_precompile target)
    cmake_parse_arguments(ARG "" "REUSE_FROM" "HEADERS" ${ARGN})
    if(ARG_REUSE_FROM)
        target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
        return()
    endif()
    set(headers)
    foreach(header ${ZYL_PRECOMPILED_HEADERS} ${ARG_HEADERS})
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# zyl_add_library(name [RECURSE] [DIRS dir...] [SOURCES file...] LIBS lib... [PCH_FROM library]
#                 [FIRST file...])
# Every source and header in the listed folders (relative to the current one;
# with RECURSE, in every folder below them but the tests, bench and fuzz folders) belongs to the
# library, so adding a file or a format folder needs no edit here. A library of a few sources
# takes the precompiled header of the library it is built on (PCH_FROM, same flags). FIRST names
# sources that take far longer than the rest to compile: Ninja starts them before the others, so
# that none of them is left running alone at the end of the build.
function(zyl_add_library name)
    cmake_parse_arguments(ARG "RECURSE" "PCH_FROM" "DIRS;FIRST;LIBS;PUBLIC_INCLUDES;SOURCES" ${ARGN})
    if(NOT ARG_DIRS)
        set(ARG_DIRS .)
    endif()
    set(sources ${ARG_SOURCES})
    foreach(dir ${ARG_DIRS})
        set(patterns
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
        if(ARG_RECURSE)
            # Matched below the library's folder only, so a checkout inside a folder named
            # tests (or bench, fuzz) still finds its sources.
            file(GLOB_RECURSE found RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${patterns})
            list(FILTER found EXCLUDE REGEX "(^|/)(tests|bench|fuzz)/")
            list(TRANSFORM found PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
        else()
            file(GLOB found CONFIGURE_DEPENDS ${patterns})
        endif()
        list(APPEND sources ${found})
    endforeach()
    list(TRANSFORM ARG_FIRST PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM sources ${ARG_FIRST})
    add_library(${name} STATIC ${ARG_FIRST} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/lib ${ARG_PUBLIC_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    zyl_warnings(${name})
    if(ARG_PCH_FROM)
        zyl_precompile(${name} REUSE_FROM ${ARG_PCH_FROM})
    else()
        zyl_precompile(${name})
    endif()
endfunction()

# Linked into every test and benchmark program: a documents folder (and so a log file) of its own.
set(ZYL_PROCESS_DOCUMENTS ${PROJECT_SOURCE_DIR}/lib/zylCore/tests/main/ProcessDocuments.cpp)

# zyl_add_tests(name DIR dir LIBS lib... [NEEDS_GL] [FIRST file...])
# One test executable from every source in DIR; each test case is a CTest test. The executable
# finds the resources of this source tree by itself, so it also runs outside CTest.
# Tests that need an OpenGL context are marked so that they share one X server. FIRST names
# sources of DIR that Ninja starts first, as for a library.
function(zyl_add_tests name)
    if(NOT ZYL_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "NEEDS_GL" "DIR" "FIRST;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
    list(TRANSFORM ARG_FIRST PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/)
    list(REMOVE_ITEM sources ${ARG_FIRST})
    add_executable(${name} ${ARG_FIRST} ${sources} ${PROJECT_SOURCE_DIR}/lib/zylCore/tests/main/TestMain.cpp
        ${ZYL_PROCESS_DOCUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
    target_compile_definitions(${name} PRIVATE
        ZYL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZYL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    zyl_warnings(${name})
    zyl_precompile(${name} HEADERS gmock/gmock.h gtest/gtest.h)
    if(ZYL_SANITIZE)
        set_property(TARGET ${name} PROPERTY JOB_POOL_COMPILE zyl_sanitized_tests)
    endif()
    set(labels GL_FREE)
    if(ARG_NEEDS_GL)
        set(labels GL)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${labels})
endfunction()

# zyl_add_benchmark(name DIR dir LIBS lib...)
# One Google Benchmark executable from every source in DIR, built when
# ZYL_BENCHMARKS is on and run by hand, never by CTest.
function(zyl_add_benchmark name)
    if(NOT ZYL_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
    add_executable(${name} ${sources} ${ZYL_PROCESS_DOCUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
    zyl_warnings(${name})
endfunction()
