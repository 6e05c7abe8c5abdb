#include "process.h"

#include <windows.h>

namespace {

// A console control handler runs on a thread of its own and cannot be
// handed arguments: what it saw is kept here, the only state of the process
// besides the console streams.
volatile LONG heldBack = 0;    // a guard is active
volatile LONG arrived = 0;     // Ctrl-C, Ctrl-Break or a closing console came meanwhile
volatile LONG finished = 0;    // the output is whole

BOOL WINAPI controlHandle(DWORD event)
{
    if (InterlockedCompareExchange(&finished, 0, 0)) {
        ExitProcess(0);
    }
    if (!InterlockedCompareExchange(&heldBack, 0, 0)) {
        return FALSE;  // the default: the run ends
    }
    InterlockedExchange(&arrived, 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning ends the process: wait, as long as the system allows,
        // for the run to go back or finish.
        for (;;) {
            Sleep(1000);
        }
    }
    return TRUE;
}

}  // namespace

void processSetUp() {}

EndingSignalsHeld::EndingSignalsHeld(bool isActive) : active(isActive)
{
    if (active) {
        InterlockedExchange(&arrived, 0);
        InterlockedExchange(&heldBack, 1);
        SetConsoleCtrlHandler(controlHandle, TRUE);
    }
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    if (!active) {
        return;
    }
    InterlockedExchange(&heldBack, 0);
    if (InterlockedCompareExchange(&arrived, 0, 0) && !InterlockedCompareExchange(&finished, 0, 0)) {
        ExitProcess(STATUS_CONTROL_C_EXIT);  // as Ctrl-C ends a console program
    }
}

bool EndingSignalsHeld::pending() const
{
    return active && endingSignalPending();
}

void EndingSignalsHeld::done()
{
    if (active) {
        InterlockedExchange(&finished, 1);
    }
}

bool endingSignalPending()
{
    return InterlockedCompareExchange(&heldBack, 0, 0) && InterlockedCompareExchange(&arrived, 0, 0);
}
