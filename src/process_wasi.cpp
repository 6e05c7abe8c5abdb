// The WASI sandbox has no signals: nothing can end a run between two steps
// but the host, which takes the whole sandbox with it. A host that runs the
// program in a folder says which in PWD, since WASI has no working folder
// of its own.
#include "process.h"

#include <cstdlib>

#include <unistd.h>

void processSetUp()
{
    const char* folder = std::getenv("PWD");
    if (folder && *folder) {
        chdir(folder);
    }
}

EndingSignalsHeld::EndingSignalsHeld(bool isActive) : active(isActive) {}

EndingSignalsHeld::~EndingSignalsHeld() = default;

bool EndingSignalsHeld::pending() const
{
    return false;
}

void EndingSignalsHeld::done() {}

bool endingSignalPending()
{
    return false;
}
