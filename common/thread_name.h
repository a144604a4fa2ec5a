#pragma once
// Names the calling thread, as ps, top -H, gdb and /proc/PID/task/TID/comm
// show it: every thread the program starts itself is named, so that a
// thread that still bears the program's own name is a library's (the GPU
// driver's, the decoder's), which the benchmarks count apart.

// Linux keeps 15 bytes of a name: a longer one is cut there.
void nameThisThread(const char* name);
