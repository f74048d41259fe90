# Fails when a function the thread sanitizer's suppressions name is the native
# of a script internal call that its managed class calls anywhere but in its
# finaliser. Those suppressions stand for the collector's hand-over to its
# finalizer thread, which the sanitizer cannot see; a native that a script's
# own Dispose() reaches on the main thread too would hide that thread's races.
#
#   cmake -D SUPPRESSIONS=<tsan.supp> -D SOURCES=<src> -P CheckFinalizerSuppressions.cmake
#
# It reads the bindings' tables of pairs X("Namespace.Class::Method", Native)
# under SOURCES and the managed classes of SOURCES/script/managed; a call of
# the method must stand on its class's one-line finaliser "~Class() { ... }".
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${SUPPRESSIONS}" lines REGEX "^race:[A-Za-z_][A-Za-z0-9_]*$")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^race:" "" name "${line}")
    list(APPEND names "${name}")
endforeach()

# A file's lines as a list: the characters that a list would read as its own
# (separators, brackets, escapes) replaced first.
function(read_lines file out)
    file(READ "${file}" text)
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE natives "${SOURCES}/*.cpp")
file(GLOB managed "${SOURCES}/script/managed/*.cs")
set(pair_pattern "X\\(\"([A-Za-z0-9_.]+)::([A-Za-z0-9_]+)\", *([A-Za-z_][A-Za-z0-9_]*)\\)")
set(faults 0)
foreach(source IN LISTS natives)
    read_lines("${source}" code_lines)
    foreach(pair IN LISTS code_lines)
        if(NOT pair MATCHES "${pair_pattern}")
            continue()
        endif()
        set(qualified "${CMAKE_MATCH_1}")
        set(method "${CMAKE_MATCH_2}")
        set(native "${CMAKE_MATCH_3}")
        if(NOT native IN_LIST names)
            continue()
        endif()
        string(REGEX REPLACE "^.*\\." "" class "${qualified}")
        foreach(file IN LISTS managed)
            read_lines("${file}" body)
            set(inside FALSE)
            foreach(code IN LISTS body)
                if(code MATCHES "(^|[^A-Za-z0-9_])(class|struct) +([A-Za-z0-9_]+)")
                    set(inside FALSE)
                    if(CMAKE_MATCH_3 STREQUAL class)
                        set(inside TRUE)
                    endif()
                endif()
                if(NOT inside OR NOT code MATCHES "(^|[^A-Za-z0-9_.])${method} *\\(" OR code MATCHES "extern ")
                    continue()
                endif()
                if(NOT code MATCHES "^[ \t]*~${class} *\\( *\\) *{.*}[ \t]*$")
                    string(STRIP "${code}" code)
                    message(SEND_ERROR "${native}, which ${SUPPRESSIONS} suppresses, is the native of "
                                       "${class}.${method}, called outside the class's finaliser: ${code}")
                    math(EXPR faults "${faults} + 1")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
if(faults GREATER 0)
    message(FATAL_ERROR "give the finaliser a native of its own and suppress only that one")
endif()
