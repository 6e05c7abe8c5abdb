// The entry point: argument check, the read and write stages, exit status.
#pragma once

// Prints the usage text to standard error.
void usage();

// The run: `argv` holds the program name and, for a conversion, the input
// and output paths (WTF-8 on Windows). Returns the exit status, 0 or -1.
int sonvexRun(int argc, char** argv);
