# Compiler flags, build configurations and build-speed settings shared by every target.

# Configurations: "Sanitize" (the test build: AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report), "Release" (-O2) and "Fuzz" (below). GCC's "undefined" leaves out
# float-cast-overflow (a double outside an int's range converted to int), which is how a value
# read from a document or a device most often goes wrong, so the test build names it itself.
# In the test build the libraries are compiled with -O1 (LUMETRA_LIBRARY_OPTIMIZATION) and the
# test programs with -O0 (LUMETRA_TEST_OPTIMIZATION): test sources are most of the compile time
# and gain nothing from the optimiser. Debug information is line tables only (-g1), which is
# what sanitizer reports and debuggers' backtraces need, at a third of the compile cost of -g.
set(CMAKE_CXX_FLAGS_SANITIZE
    "-g1 -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
    CACHE STRING "C++ flags of the sanitizer test build" FORCE)
set(CMAKE_C_FLAGS_SANITIZE "${CMAKE_CXX_FLAGS_SANITIZE}" CACHE STRING "C flags of the sanitizer test build" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined,float-cast-overflow" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined,float-cast-overflow" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C++ flags of the release build" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "C flags of the release build" FORCE)
# "Fuzz" (clang only, scripts/fuzz.sh): the libraries carry libFuzzer's coverage instrumentation
# beside both sanitizers; the fuzz targets add libFuzzer's own main when they link.
set(CMAKE_CXX_FLAGS_FUZZ
    "-O1 -g1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
    CACHE STRING "C++ flags of the fuzzing build" FORCE)
set(CMAKE_C_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_FUZZ}" CACHE STRING "C flags of the fuzzing build" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(LUMETRA_LIBRARY_OPTIMIZATION "$<$<CONFIG:Sanitize>:-O1>")
set(LUMETRA_TEST_OPTIMIZATION "$<$<CONFIG:Sanitize>:-O0>")
mark_as_advanced(CMAKE_CXX_FLAGS_SANITIZE CMAKE_C_FLAGS_SANITIZE
                 CMAKE_EXE_LINKER_FLAGS_SANITIZE CMAKE_SHARED_LINKER_FLAGS_SANITIZE
                 CMAKE_CXX_FLAGS_FUZZ CMAKE_C_FLAGS_FUZZ
                 CMAKE_EXE_LINKER_FLAGS_FUZZ CMAKE_SHARED_LINKER_FLAGS_FUZZ)

if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Sanitize, Fuzz or Release" FORCE)
endif()

# Warnings for our own code only; third-party headers come in as system includes.
set(LUMETRA_WARNINGS -Wall -Wextra)

# Qt: byte arrays never turn into text silently; deprecated Qt calls are reported.
add_compile_definitions(QT_NO_CAST_FROM_BYTEARRAY QT_DEPRECATED_WARNINGS)

# The compiler cache serves every clone of the project on this machine: paths below the source
# folder are hashed relative to the build folder (the build folder sits at the same place in
# every clone), and the working directory is left out of the hash although the line tables
# name it. A compile unit that starts with a precompiled header (the test programs) is cached
# too: ccache then takes the header's defines and time macros as they are (no source uses
# __DATE__ or __TIME__).
find_program(LUMETRA_CCACHE ccache)
if(LUMETRA_CCACHE)
    set(_launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,pch_defines,time_macros;${LUMETRA_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
endif()

# LLVM's linker links the large sanitized test programs in half the time of the default one.
find_program(LUMETRA_LLD ld.lld)
if(LUMETRA_LLD)
    add_link_options(-fuse-ld=lld)
endif()
