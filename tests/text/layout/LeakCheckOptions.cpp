// The sanitizer build's leak check, run at exit, crashes in its own tracer
// while it scans this program's main thread (the program links every module
// through the class table and draws through OpenGL on llvmpipe), which fails
// every test of the program after it passed. The leak check alone is off for
// this program; the address and undefined-behaviour checks stay on.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
