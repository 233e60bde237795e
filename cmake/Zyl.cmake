# Build helpers: a library, its tests or a benchmark takes one call.

function(zyl_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
        $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
    if(ZYL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# zyl_add_library(name [RECURSE] [DIRS dir...] [SOURCES file...] LIBS lib...)
# Every source and header in the listed folders (relative to the current one;
# with RECURSE, in every folder below them but the tests, bench and fuzz folders) belongs to the
# library, so adding a file or a format folder needs no edit here.
function(zyl_add_library name)
    cmake_parse_arguments(ARG "RECURSE" "" "DIRS;LIBS;PUBLIC_INCLUDES;SOURCES" ${ARGN})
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
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/lib ${ARG_PUBLIC_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    zyl_warnings(${name})
endfunction()

# Linked into every test and benchmark program: a documents folder (and so a log file) of its own.
set(ZYL_PROCESS_DOCUMENTS ${PROJECT_SOURCE_DIR}/lib/zylCore/tests/main/ProcessDocuments.cpp)

# zyl_add_tests(name DIR dir LIBS lib... [NEEDS_GL])
# One test executable from every source in DIR; each test case is a CTest test. The executable
# finds the resources of this source tree by itself, so it also runs outside CTest.
# Tests that need an OpenGL context are marked so that they share one X server.
function(zyl_add_tests name)
    if(NOT ZYL_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "NEEDS_GL" "DIR" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
    add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/lib/zylCore/tests/main/TestMain.cpp
        ${ZYL_PROCESS_DOCUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
    target_compile_definitions(${name} PRIVATE
        ZYL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZYL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    zyl_warnings(${name})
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
