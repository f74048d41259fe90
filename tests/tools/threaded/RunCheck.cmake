# Runs the threaded-program check over programs.cmake: it must fail, naming
# exactly the four unmarked programs that start threads through fixtures.
#   cmake -D CHECK=<CheckThreadedTests.cmake> -P RunCheck.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" -D "PROGRAMS=${CMAKE_CURRENT_LIST_DIR}/programs.cmake" -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed programs that start threads through fixtures unmarked")
endif()
foreach(expected IN ITEMS "test_job_queue_fixture starts threads[^\n]*JobQueueFixture[.]h: StartDefaultJobQueue"
                          "test_read_service_fixture starts threads[^\n]*ReadServiceFixture[.]h: CreateFileReadService"
                          "test_open_thread_fixture starts threads[^\n]*OpenThreadFixture[.]h: return kAudioModeNonBlocking"
                          "test_gated_workers starts threads[^\n]*UsesGatedFixtureWorkers[.]cpp: fixture.StartFixtureWorkers"
                          "4 source file")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "the check's report lacks: ${expected}")
    endif()
endforeach()
if(output MATCHES "test_marked|test_no_threads|test_gated_idle")
    message(FATAL_ERROR "the check named a program that is marked or starts no thread")
endif()
