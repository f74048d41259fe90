#pragma once

// The audio code does not lock: it relies on being called from the main
// thread. Every audio operation that touches engine objects calls this first;
// from another thread it logs one error naming the operation (and stops in a
// debugger when one is attached), then lets the call go on.
void CheckAudioThread(const char* operation);
