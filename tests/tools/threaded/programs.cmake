# Test programs for the threaded-program check itself (CheckThreadedTests.cmake):
# each unmarked one starts a thread only through a fixture header it includes,
# one calls the operation through which a fixture starts its thread, the marked
# one starts a thread in its own source, and the others start none.
set(GANNET_TEST_PROGRAMS test_job_queue_fixture test_read_service_fixture test_open_thread_fixture
    test_gated_workers test_marked test_no_threads test_gated_idle)
set(GANNET_THREADED_TESTS test_marked)
set(GANNET_TEST_SOURCES_test_job_queue_fixture "${CMAKE_CURRENT_LIST_DIR}/UsesJobQueueFixture.cpp")
set(GANNET_TEST_SOURCES_test_read_service_fixture "${CMAKE_CURRENT_LIST_DIR}/UsesReadServiceFixture.cpp")
set(GANNET_TEST_SOURCES_test_open_thread_fixture "${CMAKE_CURRENT_LIST_DIR}/UsesOpenThreadFixture.cpp")
set(GANNET_TEST_SOURCES_test_marked "${CMAKE_CURRENT_LIST_DIR}/StartsThreadItself.cpp")
set(GANNET_TEST_SOURCES_test_no_threads "${CMAKE_CURRENT_LIST_DIR}/StartsNoThread.cpp")
set(GANNET_TEST_SOURCES_test_gated_workers "${CMAKE_CURRENT_LIST_DIR}/UsesGatedFixtureWorkers.cpp")
set(GANNET_TEST_SOURCES_test_gated_idle "${CMAKE_CURRENT_LIST_DIR}/UsesGatedFixtureIdle.cpp")
