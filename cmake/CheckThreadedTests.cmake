# Fails when a test program starts threads in its own sources but is not
# marked as threaded (gannet_library(THREADED ...) or gannet_threaded_test), so
# that the thread-sanitizer stage would leave it out.
#
#   cmake -D PROGRAMS=<build>/test_programs.cmake -P CheckThreadedTests.cmake
#
# It sees the threads that a test starts itself: std::thread, std::jthread and
# std::async, the engine's Thread objects, the job queues and job system, the
# deferred release thread and the threaded graphics device. Threads that the
# code under test starts on its own are not seen; mark those programs by hand.
# Comment lines and #include lines are skipped.
cmake_minimum_required(VERSION 3.25)
include("${PROGRAMS}")

set(starts "std::thread|std::jthread|std::async|CreateThread[(]|(^|[^A-Za-z0-9_])Thread[ *&]+[a-z]")
string(APPEND starts "|StartDefaultJobQueue|StartBackgroundJobQueue|JobSystem|ScheduleJob")
string(APPEND starts "|StartDeferredReleaseThread|kDeviceFlagRenderThread|ThreadedGraphicsDevice")

set(missing 0)
foreach(program IN LISTS GANNET_TEST_PROGRAMS)
    if(program IN_LIST GANNET_THREADED_TESTS)
        continue()
    endif()
    foreach(source IN LISTS GANNET_TEST_SOURCES_${program})
        if(NOT source MATCHES "[.](cpp|cc|c|h|hpp)$" OR NOT EXISTS "${source}")
            continue()
        endif()
        # One list element a line: semicolons and square brackets would split
        # or join the elements, and no pattern needs them.
        file(READ "${source}" text)
        string(REGEX REPLACE "[][;\\]" " " text "${text}")
        string(REPLACE "\n" ";" lines "${text}")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "${starts}" OR line MATCHES "^[ \t]*(//|#include)")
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
