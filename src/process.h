// The process around a run: console streams that exist, and the signals
// sent to end a run (Ctrl-C, SIGTERM, SIGHUP, a closed terminal...).
#pragma once

#if !defined(_WIN32) && !defined(__wasi__)
#include <csignal>
#endif

// Prepares the process for a run. POSIX: console streams that were closed
// at the start get /dev/null, so no file the run opens can take their
// descriptor and receive report lines; a report reader that went away
// (SIGPIPE) and a file-size limit (SIGXFSZ) make writes fail with an error
// the program reports instead of ending it. Nothing on Windows. WASI: the
// working folder that its host names in PWD.
void processSetUp();

// Holds the ending signals back for as long as it lives, so that none can
// end the run between two steps of writing a file. The run looks at
// pending() where it can still go back, and goes back: a temporary is
// removed, a rewritten file restored from its backup. Once the guard goes,
// the signal is delivered and ends the run as it would have, with the file
// as it was. After done(), the file holds the whole result: SIGHUP, SIGINT,
// SIGQUIT or SIGTERM from then on, or one still held back, ends the run
// with status 0, which is the truth; the rarer ending signals stay held
// back until the process ends. An inactive guard (`active` false) changes nothing,
// for outputs that have no file to protect (a pipe whose reader may stall).
// Signals the caller set to be ignored (nohup) stay ignored.
struct EndingSignalsHeld {
    explicit EndingSignalsHeld(bool active = true);
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    bool pending() const;
    void done();

    bool active;
#if !defined(_WIN32) && !defined(__wasi__)
    sigset_t maskBefore;
#endif
};

// Whether an ending signal is waiting behind a guard; false where none is
// held back. For waits that must give way to one (a lock held by another run).
bool endingSignalPending();
