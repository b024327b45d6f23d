# One-line helpers: a library per source folder, a test program per library, a benchmark per file.
#
#   lumetra_library(<target> DIRS <folder>... [DEPS <targets>...] [QT <modules>...])
#   lumetra_test(<library> [NAME <program>] [DIRS <folder>...] [DEPS <targets>...] [GUI])
#   lumetra_benchmark(<name> SOURCES <files>... DEPS <targets>...)
#
# Sources are the *.cpp/*.h files directly in each folder (sub-folders are libraries of
# their own), so adding a file needs no edit here.

set(LUMETRA_PCH_CORE
    <cstdint> <cstring> <memory> <vector> <algorithm> <functional>
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QMap>
    <QtCore/QHash> <QtCore/QVector> <QtCore/QByteArray> <QtCore/QMutex> <QtCore/QDebug>)

function(_lumetra_sources out)
    set(files "")
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS
             "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h"
             "${CMAKE_SOURCE_DIR}/${dir}/*.qrc")
        list(APPEND files ${found})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

function(_lumetra_qt_targets out)
    set(targets "")
    foreach(module IN LISTS ARGN)
        list(APPEND targets Qt5::${module})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(lumetra_library target)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS;QT" ${ARGN})
    _lumetra_sources(sources ${ARG_DIRS})
    _lumetra_qt_targets(qt ${ARG_QT})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${qt})
    target_compile_options(${target} PRIVATE ${LUMETRA_WARNINGS} ${LUMETRA_LIBRARY_OPTIMIZATION})
    target_precompile_headers(${target} PRIVATE ${LUMETRA_PCH_CORE})
endfunction()

# The test program of a library: every *.cpp of tests/<library folder>, linked with the
# library, the shared test support and a main that creates the Qt application object. NAME
# gives a second program of the same library its own name (for tests that must not share a
# process, such as those replacing the global allocator).
function(lumetra_test library)
    cmake_parse_arguments(ARG "GUI" "NAME" "DIRS;DEPS" ${ARGN})
    if(NOT ARG_DIRS)
        set(ARG_DIRS "tests/${library}")
    endif()
    _lumetra_sources(sources ${ARG_DIRS})
    set(exe ${library}_tests)
    if(ARG_NAME)
        set(exe ${ARG_NAME}_tests)
    endif()
    add_executable(${exe} ${sources})
    if(ARG_GUI)
        set(main test_main_gui)
    else()
        set(main test_main_core)
    endif()
    target_link_libraries(${exe} PRIVATE ${library} ${ARG_DEPS} test_support ${main})
    target_compile_options(${exe} PRIVATE ${LUMETRA_WARNINGS} ${LUMETRA_TEST_OPTIMIZATION})
    target_precompile_headers(${exe} PRIVATE ${LUMETRA_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h>)
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${LUMETRA_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()

function(lumetra_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    target_compile_options(${name} PRIVATE ${LUMETRA_WARNINGS})
endfunction()
