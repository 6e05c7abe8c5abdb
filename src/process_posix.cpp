#include "process.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The catchable signals that are sent to end a run, and end it by default.
// SIGPIPE and SIGXFSZ are ignored for the whole run. The signals that report
// a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS) keep the handlers of debuggers and sanitizers.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF,
                                   SIGVTALRM, SIGIO}) {
        sigaddset(&set, signalNumber);
    }
#if defined(SIGSTKFLT)
    sigaddset(&set, SIGSTKFLT);
#endif
#if defined(SIGPWR)
    sigaddset(&set, SIGPWR);
#endif
#if defined(SIGRTMIN)
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) {
        sigaddset(&set, realTime);
    }
#endif
    return set;
}

extern "C" void endWithSuccess(int)
{
    _exit(0);
}

}  // namespace

void processSetUp()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // open() takes the lowest free number, which is this one.
            const int fd = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (fd >= 0 && fd != stream) {
                close(fd);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

EndingSignalsHeld::EndingSignalsHeld(bool isActive) : active(isActive), maskBefore()
{
    sigemptyset(&maskBefore);
    if (active) {
        const sigset_t ending = endingSignals();
        sigprocmask(SIG_BLOCK, &ending, &maskBefore);
    }
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    if (active) {
        sigprocmask(SIG_SETMASK, &maskBefore, nullptr);  // a signal held back is delivered here
    }
}

bool EndingSignalsHeld::pending() const
{
    return active && endingSignalPending();
}

void EndingSignalsHeld::done()
{
    if (!active) {
        return;
    }
    // The signals a person or a system sends to end a run end it now with
    // status 0; the rarer ones stay held back until the process ends, and
    // then go with it, unheard.
    sigset_t stayHeld = endingSignals();
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigdelset(&stayHeld, signalNumber);
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            action = {};
            action.sa_handler = endWithSuccess;
            sigemptyset(&action.sa_mask);
            sigaction(signalNumber, &action, nullptr);
        }
    }
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&stayHeld, signalNumber) == 1) {
            sigaddset(&maskBefore, signalNumber);  // the mask the guard leaves behind
        }
    }
}

bool endingSignalPending()
{
    sigset_t pending;
    const sigset_t ending = endingSignals();
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&ending, signalNumber) == 1 && sigismember(&pending, signalNumber) == 1) {
            return true;
        }
    }
    return false;
}
