# One call per source folder builds its static library and, when the mirrored
# folders exist, its test executable (tests/<path>) and benchmark (bench/<path>).
#
#   gannet_library([THREADED] DEPS gannet_core_threads ... [TEST_DEPS ...] [BENCH_DEPS ...] [EXCLUDE main.cpp])
#
# A folder is one floor (src/floors.txt) and one library. Every program links
# gannet_platform as well (the tests through their support library): it
# defines the operating-system calls that the core declares (src/core/system)
# and cannot link, standing above it. EXCLUDE leaves the
# named files out of the folder's glob (the main file of a program built beside
# the library). THREADED says that the folder's tests run code on several
# threads (gannet_threaded_test below).
#
# The library is named after the folder below src/: src/core/memory -> gannet_core_memory.
# Sources are every .cpp/.c in the folder (not below it); a folder that adds a
# file needs no edit here. A folder without sources becomes a header-only library.

set(GANNET_WARNINGS -Wall -Wextra)
# GCC 12 at -O3 reports overlapping copies inside std::string's own
# concatenation (char_traits::copy) for sizes no string can have; the
# warning is the compiler's and names no line of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND GANNET_WARNINGS -Wno-restrict)
endif()

# The test programs' own sources are three quarters of the compiler's work in an
# optimised build: GoogleTest's macros expand every test body into large
# functions that -O2 and full debug information make twice as slow to compile.
# They compile without optimisation, with line tables (enough for a backtrace
# and for stepping): a quarter less compile time than -O1, for a few percent
# more run time of the tests, whose work is mostly the engine's; the engine's
# libraries they test keep the build type's flags.
# Set the variable to an empty list for full debug information in the tests.
# The sanitizer builds set their own levels; the thread sanitizer's tests get theirs below.
# In the undefined-behaviour build the null-pointer, alignment and dynamic-type
# checks of every member access are half of each test object and a third of
# its compile time, for the tests' own code: the engine's libraries keep every
# check, and a null dereference in a test still stops it through the address
# sanitizer.
if(NOT GANNET_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    set(gannet_test_compile_default -O0 -g1)
elseif(GANNET_SANITIZE MATCHES "undefined")
    set(gannet_test_compile_default -fno-sanitize=null,alignment,vptr)
elseif(GANNET_SANITIZE MATCHES "thread")
    # The thread-sanitizer build's libraries keep -O1 for its stress tests'
    # run time; the tests' own sources compile without optimisation, in three
    # quarters of the time, for about 3 % more of the stage's test time.
    set(gannet_test_compile_default -O0)
else()
    set(gannet_test_compile_default "")
endif()
set(GANNET_TEST_COMPILE_OPTIONS "${gannet_test_compile_default}" CACHE STRING
    "Compiler options appended for the test programs' own sources")

# Unity builds: each library and test program compiles its sources in
# batches, one translation unit a batch, so the headers every file includes
# are read and compiled once a batch instead of once a file. A file that cannot
# share a batch (its own definitions of names that others in the folder use
# too) is marked SKIP_UNITY_BUILD_INCLUSION beside its target.
if(GANNET_FUZZ)
    set(gannet_unity_default OFF)
else()
    set(gannet_unity_default ON)
endif()
option(GANNET_UNITY_BUILD "Compile each library and test program in batches of sources" ${gannet_unity_default})
set(GANNET_UNITY_BUILD_BATCH_SIZE 12 CACHE STRING "Sources in one batch of a unity build")
# Sources that cannot share a batch, named beside the folder's target:
# relative to the folder, or absolute (the folder's test sources).
# Imath for the benchmarks' peers. Debian's Imath package lists its Python
# binding, a package of its own that nothing here uses, and its target file
# prints a status block for the missing binding every time a folder loads it;
# that block is left out, and a missing Imath still fails the configure.
macro(gannet_find_imath)
    set(gannet_saved_message_log_level "${CMAKE_MESSAGE_LOG_LEVEL}")
    set(CMAKE_MESSAGE_LOG_LEVEL NOTICE)
    find_package(Imath REQUIRED CONFIG)
    set(CMAKE_MESSAGE_LOG_LEVEL "${gannet_saved_message_log_level}")
    unset(gannet_saved_message_log_level)
endmacro()

function(gannet_unity_skip)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
function(gannet_unity target)
    if(GANNET_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GANNET_UNITY_BUILD_BATCH_SIZE})
        # GCC takes a batched source for a header, and warns of the types of
        # its unnamed namespace that it could see twice; a batch includes each
        # source once.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
    endif()
endfunction()

# In the address-sanitizer build a test program takes longer to start (its
# shared libraries loaded and relocated, their globals registered) than most
# of its tests take to run: ctest runs its tests in groups of this many, each
# group one start-up with each test in a child process forked from it. Where
# it is 1, every test is a process of its own. The thread sanitizer's
# programs start as slowly (half of a test's processor time there is its
# start); their start-up starts no thread, so each child begins as a
# single-threaded process, which the sanitizer needs to keep checking after a
# fork (the test main refuses to fork a parent that has threads).
# Under the address sanitizer a start costs about half a second of processor
# time: groups of 24 pay half the start-ups of groups of 12, and the longest
# group still ends within the stage's run of the rest. Under the thread
# sanitizer a start costs a third of that, and groups of 12 keep its stage short.
if(GANNET_SANITIZE MATCHES "address")
    set(gannet_test_group_default 24)
elseif(GANNET_SANITIZE MATCHES "thread")
    set(gannet_test_group_default 12)
else()
    set(gannet_test_group_default 1)
endif()
set(GANNET_TEST_GROUP_SIZE "${gannet_test_group_default}" CACHE STRING
    "Tests a ctest entry runs, each in a child of one start of its program (1: a process a test)")

# Environment of every unit test and benchmark smoke run: the thread sanitizer's suppressions of races
# that are there by design.
set(GANNET_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")

# Test programs whose tests run code on several threads carry the label
# `threads` beside their own name, and the target gannet_threaded_tests builds
# exactly them: the thread-sanitizer stage builds that target and runs that
# label. The test tools.threaded_tests_labelled fails for a test program that
# starts threads in its own sources without being marked.
if(GANNET_BUILD_TESTS)
    add_custom_target(gannet_threaded_tests)
endif()

function(gannet_threaded_test exe)
    add_dependencies(gannet_threaded_tests ${exe})
    set_property(GLOBAL APPEND PROPERTY GANNET_THREADED_TESTS ${exe})
    # gtest_discover_tests hands its properties on as one flat list, where a
    # second label would read as another property: a script that ctest reads
    # after the program's discovered tests sets both labels.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_threads.cmake")
    file(WRITE "${script}"
         "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${exe};threads\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Called once at the end of the top-level file: writes every test program's
# sources and the threaded ones to test_programs.cmake in the build folder and
# adds the test that compares the two.
function(gannet_threaded_tests_check)
    set(programs "")
    set(folders "${PROJECT_SOURCE_DIR}")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE" AND target MATCHES "^test_")
                list(APPEND programs ${target})
            endif()
        endforeach()
    endwhile()
    get_property(threaded GLOBAL PROPERTY GANNET_THREADED_TESTS)
    set(text "set(GANNET_TEST_PROGRAMS ${programs})\nset(GANNET_THREADED_TESTS ${threaded})\n")
    foreach(program IN LISTS programs)
        get_target_property(sources ${program} SOURCES)
        get_target_property(source_dir ${program} SOURCE_DIR)
        set(paths "")
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
            list(APPEND paths "${source}")
        endforeach()
        string(APPEND text "set(GANNET_TEST_SOURCES_${program} \"${paths}\")\n")
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/test_programs.cmake" "${text}")
    add_test(NAME tools.threaded_tests_labelled
             COMMAND "${CMAKE_COMMAND}" -D "PROGRAMS=${PROJECT_BINARY_DIR}/test_programs.cmake"
                     -P "${PROJECT_SOURCE_DIR}/cmake/CheckThreadedTests.cmake")
    set_tests_properties(tools.threaded_tests_labelled PROPERTIES LABELS tools)

    get_property(declared GLOBAL PROPERTY GANNET_DECLARED_TEST_PROGRAMS)
    set(text "set(GANNET_DECLARED_TEST_PROGRAMS ${declared})\n")
    foreach(program IN LISTS declared)
        get_property(environment GLOBAL PROPERTY GANNET_DECLARED_ENVIRONMENT_${program})
        get_property(timeout GLOBAL PROPERTY GANNET_DECLARED_TIMEOUT_${program})
        string(APPEND text "set(GANNET_DECLARED_ENVIRONMENT_${program} [==[${environment}]==])\n"
                           "set(GANNET_DECLARED_TIMEOUT_${program} [==[${timeout}]==])\n")
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/test_properties.cmake" "${text}")
    add_test(NAME tools.test_properties_registered
             COMMAND "${CMAKE_COMMAND}" -D "CTEST=${CMAKE_CTEST_COMMAND}" -D "BUILD=${PROJECT_BINARY_DIR}"
                     -D "PROPERTIES=${PROJECT_BINARY_DIR}/test_properties.cmake"
                     -P "${PROJECT_SOURCE_DIR}/cmake/CheckTestProperties.cmake")
    # The thread-sanitizer stage runs it too: its programs are the ones whose
    # environment has more than one entry.
    set_tests_properties(tools.test_properties_registered PROPERTIES LABELS "tools;threads")
endfunction()

# A test program: GoogleTest over the sources, with the shared precompiled
# header and the test support library; its tests are discovered with the
# program's name as their label. gannet_library makes one per folder; a
# program of its own (one that loads a runtime by path, or replaces operator
# new) is made with the same call.
#   gannet_test_program(test_x SOURCES ... WORKING_DIRECTORY dir [DEPS ...] [ENVIRONMENT ...] [TIMEOUT s] [THREADED])
function(gannet_test_program exe)
    cmake_parse_arguments(ARG "THREADED" "WORKING_DIRECTORY;TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
    # The sanitizer builds' test groups change into this folder: without one
    # named they would be asked to change into nothing and not run.
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    add_executable(${exe} ${ARG_SOURCES})
    target_compile_options(${exe} PRIVATE ${GANNET_WARNINGS} ${GANNET_TEST_COMPILE_OPTIONS})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} gannet_test_support gannet_test_main GTest::gmock)
    target_precompile_headers(${exe} REUSE_FROM gannet_test_support)
    gannet_unity(${exe})
    # A program that names its own environment or time limit is checked for
    # them in its registered tests (tools.test_properties_registered).
    if(ARG_ENVIRONMENT OR ARG_TIMEOUT)
        set_property(GLOBAL APPEND PROPERTY GANNET_DECLARED_TEST_PROGRAMS ${exe})
    endif()
    if(NOT ARG_ENVIRONMENT)
        set(ARG_ENVIRONMENT "${GANNET_TEST_ENVIRONMENT}")
    endif()
    set_property(GLOBAL PROPERTY GANNET_DECLARED_ENVIRONMENT_${exe} "${ARG_ENVIRONMENT}")
    set_property(GLOBAL PROPERTY GANNET_DECLARED_TIMEOUT_${exe} "${ARG_TIMEOUT}")
    set(properties LABELS ${exe})
    if(ARG_TIMEOUT)
        list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    # Tests named Child and DeviceChild are bodies that another test of the
    # program runs in a child process with its own environment; on their own
    # they have nothing to do, so they are not registered.
    if(GANNET_TEST_GROUP_SIZE GREATER 1)
        # The program's list of tests is read when it is built, and ctest
        # reads the groups it makes after the build folder's own tests.
        set(group_properties "${CMAKE_CURRENT_BINARY_DIR}/${exe}_group_properties.cmake")
        set(group_tests "${CMAKE_CURRENT_BINARY_DIR}/${exe}_groups.cmake")
        set(group_include "${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake")
        file(WRITE "${group_properties}"
             "set(GROUP_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==])\n"
             "set(GROUP_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
             "set(GROUP_TIMEOUT [==[${ARG_TIMEOUT}]==])\n")
        file(WRITE "${group_include}"
             "if(EXISTS [==[${group_tests}]==])\n  include([==[${group_tests}]==])\n"
             "else()\n  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
        add_custom_command(TARGET ${exe} POST_BUILD
                           COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${exe}>" -D "NAME=${exe}"
                                   -D "GROUP_SIZE=${GANNET_TEST_GROUP_SIZE}" -D "PROPERTIES=${group_properties}"
                                   -D "OUTPUT=${group_tests}" -P "${PROJECT_SOURCE_DIR}/cmake/GannetTestGroups.cmake"
                           BYPRODUCTS "${group_tests}" VERBATIM)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${group_include}")
    else()
        gtest_discover_tests(${exe} WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}" DISCOVERY_TIMEOUT 60
                             TEST_FILTER "-*.Child:*.DeviceChild" PROPERTIES ${properties})
        # gtest_discover_tests hands its properties on as one flat list: an
        # environment of two entries would read as ENVIRONMENT with the first,
        # the second as a property named after it, and what follows it (the
        # time limit) as that property's value. A script that ctest reads
        # after the discovered tests sets the environment whole.
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_environment.cmake")
        file(WRITE "${script}"
             "if(${exe}_TESTS)\n"
             "  set_tests_properties(\${${exe}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
    endif()
    if(ARG_THREADED)
        gannet_threaded_test(${exe})
    endif()
endfunction()

function(gannet_library)
    cmake_parse_arguments(ARG "THREADED" "" "DEPS;TEST_DEPS;BENCH_DEPS;EXCLUDE" ${ARGN})
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" id "${rel}")
    set(lib "gannet_${id}")

    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    foreach(name IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    endforeach()
    if(sources)
        if(GANNET_SHARED_LIBRARIES)
            add_library(${lib} SHARED ${sources})
        else()
            add_library(${lib} STATIC ${sources})
        endif()
        target_include_directories(${lib} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_compile_options(${lib} PRIVATE ${GANNET_WARNINGS})
        target_link_libraries(${lib} PUBLIC ${ARG_DEPS})
        gannet_unity(${lib})
    else()
        # A folder of headers only (templates): lower libraries may include it
        # without linking it.
        add_library(${lib} INTERFACE)
        target_include_directories(${lib} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${lib} INTERFACE ${ARG_DEPS})
    endif()

    set(test_dir "${PROJECT_SOURCE_DIR}/tests/${rel}")
    file(GLOB tests CONFIGURE_DEPENDS "${test_dir}/*.cpp")
    if(GANNET_BUILD_TESTS AND tests)
        set(threaded "")
        if(ARG_THREADED)
            set(threaded THREADED)
        endif()
        gannet_test_program(test_${id} SOURCES ${tests} DEPS ${lib} ${ARG_TEST_DEPS}
                            WORKING_DIRECTORY "${test_dir}" ${threaded})
    endif()

    set(bench_dir "${PROJECT_SOURCE_DIR}/bench/${rel}")
    file(GLOB benches CONFIGURE_DEPENDS "${bench_dir}/*.cpp")
    if(GANNET_BUILD_BENCHMARKS AND benches)
        gannet_benchmark(bench_${id} SOURCES ${benches} DEPS ${lib} ${ARG_BENCH_DEPS})
    endif()
endfunction()

# A benchmark executable; the test run starts it once with a tiny time budget
# so that it keeps building and running, while scripts/bench measures for real.
function(gannet_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${GANNET_WARNINGS})
    # Outside the release build its debug information is stripped at the link
    # (below), so the compiler need not make it, and it only runs once in smoke
    # mode, so it compiles without optimisation, in batches, for a third of the
    # compiler's time. The release build that scripts/bench makes compiles each
    # file alone at the build type's optimisation, as its figures were measured.
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${name} PRIVATE -g0 -O0)
        gannet_unity(${name})
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} gannet_platform benchmark::benchmark_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
    # Outside the release build (scripts/bench) a benchmark only runs once in
    # smoke mode: its debug information, most of its size, is left out.
    target_link_options(${name} PRIVATE LINKER:--strip-debug)
    if(GANNET_BUILD_TESTS)
        add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.0001 --benchmark_repetitions=1)
        # Benchmarks link peer libraries, whose own leaks at exit are suppressed.
        set_tests_properties(${name}.smoke PROPERTIES LABELS bench
                             ENVIRONMENT "${GANNET_TEST_ENVIRONMENT};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;GANNET_BENCH_SMOKE=1")
    endif()
endfunction()
