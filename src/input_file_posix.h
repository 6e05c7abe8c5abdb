// The descriptor-level half of opening the input, which the POSIX and the
// WASI builds share: WASI's libc offers the same calls for it.
#pragma once

#include <sys/stat.h>

// Opens `path` for reading and reads what it is into `info`: a descriptor,
// or -1 (nothing left open) when it cannot be opened or is a folder.
int inputDescriptorOpen(const char* path, struct stat& info);
