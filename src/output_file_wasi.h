// The WASI build's half of an Output (see output_file.h): a sandbox with
// one user, no links to keep and no locks, where a result is written to a
// temporary beside its name and renamed onto it when whole.
#pragma once

#include <cstdint>
#include <string>

struct OutputPlatform {
    std::string tempName;  // the result's file, until it has its name or is gone
    uint64_t device = 0;   // what the name held when decided
    uint64_t inode = 0;
};
