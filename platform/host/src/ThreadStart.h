// Starts the host's own threads. The system may have none to give (out of threads, or of memory
// for a stack); then whoever needed the thread refuses what it was for, and the host goes on.
#pragma once

#include <functional>
#include <thread>

// Runs body on a new thread in thread; false, with thread left empty, when the system refused.
bool startHostThread(std::thread& thread, std::function<void()> body);
