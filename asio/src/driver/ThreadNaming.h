// Names the calling thread for debuggers.
#pragma once

// Raises the debugger's thread-naming exception for the calling thread; a process without a
// debugger takes it and goes on.
void nameCurrentThreadForDebugger(const char* name);
