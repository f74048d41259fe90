# Fails when a test program starts threads in its own sources but is not
# marked as threaded (gannet_library(THREADED ...) or gannet_threaded_test), so
# that the thread-sanitizer stage would leave it out.
#
#   cmake -D PROGRAMS=<build>/test_programs.cmake -P CheckThreadedTests.cmake
#
# It sees the threads that a test starts itself, in its sources and in the
# headers of tests/ that they include (fixtures shared between programs, read
# through their own includes in turn): std::thread, std::jthread and
# std::async, the engine's Thread objects, the job queues and job system, the
# deferred release thread, the threaded graphics device, the file read
# service's worker and the audio engine's open thread (a non-blocking open).
# Threads that the code under test starts on its own are not seen; mark those
# programs by hand. Comment lines and #include lines are skipped.
# A shared header whose threads start only when a test calls one of its
# operations says so in a line "// Threads start only through: Name|Other";
# its own lines are then not read, and a program starts threads when its
# other files call one of the names.
cmake_minimum_required(VERSION 3.25)
include("${PROGRAMS}")
get_filename_component(tests_root "${CMAKE_CURRENT_LIST_DIR}/../tests" ABSOLUTE)

set(starts "std::thread|std::jthread|std::async|CreateThread[(]|(^|[^A-Za-z0-9_])Thread[ *&]+[a-z]")
string(APPEND starts "|StartDefaultJobQueue|StartBackgroundJobQueue|JobSystem|ScheduleJob")
string(APPEND starts "|StartDeferredReleaseThread|kDeviceFlagRenderThread|ThreadedGraphicsDevice")
string(APPEND starts "|CreateFileReadService|kAudioModeNonBlocking|loadInBackground *= *true")

# The headers under tests/ that a file includes ("name.h" from its own folder,
# a path from its folder or from tests/), and theirs, into the list `out`.
function(included_test_headers source out)
    set(found "")
    set(pending "${source}")
    while(pending)
        list(POP_FRONT pending file)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        get_filename_component(folder "${file}" DIRECTORY)
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" name "${line}")
            foreach(base IN ITEMS "${folder}" "${tests_root}")
                get_filename_component(header "${base}/${name}" ABSOLUTE)
                if(EXISTS "${header}" AND NOT IS_DIRECTORY "${header}")
                    break()
                endif()
                set(header "")
            endforeach()
            if(header)
                string(FIND "${header}" "${tests_root}/" at)
            endif()
            if(NOT header OR NOT at EQUAL 0 OR header IN_LIST found OR header STREQUAL source)
                continue()
            endif()
            list(APPEND found "${header}")
            list(APPEND pending "${header}")
        endforeach()
    endwhile()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(missing 0)
foreach(program IN LISTS GANNET_TEST_PROGRAMS)
    if(program IN_LIST GANNET_THREADED_TESTS)
        continue()
    endif()
    set(files "")
    foreach(source IN LISTS GANNET_TEST_SOURCES_${program})
        if(NOT source MATCHES "[.](cpp|cc|c|h|hpp)$" OR NOT EXISTS "${source}")
            continue()
        endif()
        included_test_headers("${source}" headers)
        list(APPEND files "${source}" ${headers})
    endforeach()
    list(REMOVE_DUPLICATES files)
    set(program_starts "${starts}")
    set(gated "")
    foreach(source IN LISTS files)
        file(STRINGS "${source}" gates REGEX "^[ \t]*// Threads start only through: ")
        foreach(gate IN LISTS gates)
            string(REGEX REPLACE "^[^:]*: *([A-Za-z0-9_|]+).*$" "\\1" names "${gate}")
            string(APPEND program_starts "|(^|[^A-Za-z0-9_])(${names})[(]")
            list(APPEND gated "${source}")
        endforeach()
    endforeach()
    if(gated)
        list(REMOVE_ITEM files ${gated})
    endif()
    foreach(source IN LISTS files)
        # One list element a line: semicolons and square brackets would split
        # or join the elements, and no pattern needs them.
        file(READ "${source}" text)
        string(REGEX REPLACE "[][;\\]" " " text "${text}")
        string(REPLACE "\n" ";" lines "${text}")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "${program_starts}" OR line MATCHES "^[ \t]*(//|#include)")
                continue()
            endif()
            string(STRIP "${line}" line)
            message("${program} starts threads but is not marked THREADED: ${source}: ${line}")
            math(EXPR missing "${missing} + 1")
            break()
        endforeach()
    endforeach()
endforeach()
if(missing)
    message(FATAL_ERROR "${missing} source file(s) of unmarked test programs start threads; mark their programs "
                        "THREADED so that the thread-sanitizer stage runs them")
endif()
list(LENGTH GANNET_THREADED_TESTS count)
message("every test program that starts threads is marked (${count} threaded programs)")
