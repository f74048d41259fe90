# Run after a test program is built when its tests are registered in groups
# (GANNET_TEST_GROUP_SIZE above 1): lists the program's tests and writes the
# ctest file that registers each run of GROUP_SIZE of them as one test, which
# starts the program once and runs each of its tests in a child of that start
# (tests/support/main/TestMain.cpp).
#
#   cmake -D PROGRAM=<program> -D NAME=<program's name> -D GROUP_SIZE=<n>
#         -D PROPERTIES=<file setting GROUP_DIRECTORY, GROUP_ENVIRONMENT, GROUP_TIMEOUT>
#         -D OUTPUT=<ctest file> -P GannetTestGroups.cmake
#
# Like the one-test-a-process registration, it leaves out the tests named
# Child and DeviceChild (bodies that another test runs in a child process of
# its own) and the disabled ones.
cmake_minimum_required(VERSION 3.25)
include("${PROPERTIES}")

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${GROUP_DIRECTORY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NAME}: listing its tests failed (${result}):\n${listing}")
endif()

# One list element a line; a test line is indented and may end with a comment
# naming its parameter.
string(REGEX REPLACE "[][;\\]" " " listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ #]+)")
        set(test "${CMAKE_MATCH_1}")
        if(suite STREQUAL "" OR test STREQUAL "Child" OR test STREQUAL "DeviceChild"
           OR test MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_|/DISABLED_")
            continue()
        endif()
        list(APPEND names "${suite}${test}")
    elseif(line MATCHES "^([^ #]+[.])")
        set(suite "${CMAKE_MATCH_1}")
    endif()
endforeach()

set(text "")
set(tests "")
list(LENGTH names count)
set(index 0)
set(group 0)
while(index LESS count)
    math(EXPR group "${group} + 1")
    math(EXPR last "${index} + ${GROUP_SIZE} - 1")
    if(last GREATER_EQUAL count)
        math(EXPR last "${count} - 1")
    endif()
    set(members "")
    foreach(position RANGE ${index} ${last})
        list(GET names ${position} member)
        list(APPEND members "${member}")
    endforeach()
    list(JOIN members ":" filter)
    set(test "${NAME}.group${group}")
    list(APPEND tests "${test}")
    string(APPEND text "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gannet_each_in_a_child=${filter}]==])\n")
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${GROUP_DIRECTORY}]==]"
                       " LABELS [==[${NAME}]==] ENVIRONMENT [==[${GROUP_ENVIRONMENT}]==]")
    if(GROUP_TIMEOUT)
        math(EXPR timeout "${GROUP_TIMEOUT} * (${last} - ${index} + 1)")
        string(APPEND text " TIMEOUT ${timeout}")
    endif()
    string(APPEND text ")\n")
    math(EXPR index "${last} + 1")
endwhile()
string(APPEND text "set(${NAME}_TESTS ${tests})\n")
file(WRITE "${OUTPUT}" "${text}")
