# Warnings, sanitizers, ccache, unity builds and the linker, applied to every
# target of the project.

option(TALVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Unity (jumbo) builds: each library and test executable is compiled as a few
# batches of .cpp files, so the Qt, ICU and standard headers are parsed once
# per batch instead of once per file. This is the largest saving of a clean
# build; see "Unity builds" in the README for what to do when two files clash.
# Off for a quicker edit-compile loop on a single file (-DTALVO_UNITY=OFF).
option(TALVO_UNITY "Compile each target in batches of .cpp files (unity build)" ON)
set(TALVO_UNITY_BATCH_SIZE 8 CACHE STRING "Number of .cpp files per unity batch")
if(TALVO_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TALVO_UNITY_BATCH_SIZE})
endif()

# mold links the Qt test executables many times faster than GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" TALVO_HAVE_MOLD)
if(TALVO_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Designated initialisers that leave members at their defaults are the point of them.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# The test script builds with warnings as errors, so a new warning fails CI
# instead of joining a log nobody reads. Off by default: another compiler
# version may warn where this one does not, and a user's build should not stop
# for that. Qt's and the other libraries' headers come in as system headers and
# do not count.
option(TALVO_WERROR "Treat warnings in the project's own code as errors" OFF)
if(TALVO_WERROR)
    add_compile_options(-Werror)
endif()

# Debian's hardening (dpkg-buildflags with hardening=+all): the program
# unpacks archives and reads JSON from the network. _FORTIFY_SOURCE needs an
# optimised build (glibc warns without one), so a Debug build goes without it.
option(TALVO_HARDEN "Build with Debian's hardening flags (stack protector, fortified calls, immediate binding)" ON)
if(TALVO_HARDEN)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection
        "$<$<AND:$<BOOL:$<CONFIG>>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    add_link_options(-Wl,-z,relro)
    # Measured against lazy binding in bench/README.md ("Hardening"); off only to measure it again.
    option(TALVO_BIND_NOW "Resolve every symbol at start (-z now)" ON)
    if(TALVO_BIND_NOW)
        add_link_options(-Wl,-z,now)
    endif()
endif()

if(TALVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Gives every function and object of a library a section of its own, so that
# the hook's --gc-sections keeps only what it calls. With unity batches one
# section held a whole batch, and a single call into it kept all the batch's
# references: to ICU's i18n library (regexes, calendars, collation) among
# them, which the hook then loaded as shared libraries at every start.
function(talvo_sections_per_function name)
    if(NOT TALVO_SANITIZE)
        target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    endif()
endfunction()

# Adds one library target made of every .cpp below the calling folder, except main.cpp.
function(talvo_library name)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
    list(FILTER _sources INCLUDE REGEX "\\.cpp$|\\.h$")
    # A library whose folder holds no code yet still has to be a target.
    set(_placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp")
    if(NOT EXISTS "${_placeholder}")
        file(WRITE "${_placeholder}" "// Keeps an otherwise empty library buildable.\n")
    endif()
    add_library(${name} STATIC ${_sources} "${_placeholder}")
    talvo_include_root(${name} "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# Makes a library's headers reachable as "<name>/…" and nothing else: the
# library's source folder is named as the library, and its include folder in
# the build tree holds one link of that name to it, so an include names the
# file's path below Sources/ (or Sources/Talvomat/). Sharing a parent folder
# would let any target reach every sibling library's headers; this way a
# target sees the headers of the libraries it links, so an include of a
# library above it fails to compile.
function(talvo_include_root name source)
    get_filename_component(_folder "${source}" NAME)
    if(NOT _folder STREQUAL name)
        message(FATAL_ERROR "The library ${name} sits in ${source}: its folder has to be named as the library, "
            "so that its includes (\"${name}/…\") name their files")
    endif()
    set(_root "${PROJECT_BINARY_DIR}/include/${name}")
    file(MAKE_DIRECTORY "${_root}")
    # Made afresh: a link, or a folder of links, left from a former shape of
    # the tree must not stand in for the one wanted now.
    if(IS_SYMLINK "${_root}/${name}")
        file(REMOVE "${_root}/${name}")
    elseif(IS_DIRECTORY "${_root}/${name}")
        file(REMOVE_RECURSE "${_root}/${name}")
    endif()
    file(CREATE_LINK "${source}" "${_root}/${name}" SYMBOLIC)
    target_include_directories(${name} PUBLIC "${_root}")
endfunction()

# One GoogleTest executable made of every .cpp below the calling folder.
function(talvo_gtest name)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    # No Qt here: without a moc step the tests need not wait for one.
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE TALVO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        TALVO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT TALVO_SANITIZE)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
        return()
    endif()
    # Under the sanitizers every start of a test program costs about a second,
    # so one process per test case spent more time starting than testing (363
    # of 459 cases took about a second each). The sanitizer build runs each
    # program in shards instead: GoogleTest deals the cases out by number, so the
    # long ones land in different shards and CTest still runs shards side by side.
    foreach(_shard RANGE 0 7)
        add_test(NAME ${name}.shard${_shard} COMMAND ${name})
        set_tests_properties(${name}.shard${_shard} PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=8;GTEST_SHARD_INDEX=${_shard}"
            TIMEOUT 1800)
    endforeach()
endfunction()
