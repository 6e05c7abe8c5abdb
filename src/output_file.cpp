// The output's life, the same on every platform: the route chosen once,
// then begun, committed or abandoned through the replacement of an
// existing file (file_replace) or the platform's own new-file and stream
// routes (outputDirect*). The only room that prints the output's texts.
#include "output_file.h"

#include <cstdlib>
#include <initializer_list>

#include "file_replace.h"
#include "messages.h"
#include "process.h"

namespace {

// A call in a state it does not allow is a fault of the program: going on
// could write where nothing was decided, so the run stops here.
void stateRequire(const Output& output, std::initializer_list<OutputState> allowed)
{
    for (const OutputState state : allowed) {
        if (output.state == state) {
            return;
        }
    }
    std::abort();
}

bool replacesAFile(OutputRoute route)
{
    return route == OutputRoute::Rename || route == OutputRoute::Rewrite;
}

OutputRoute routeChoose(Output& output)
{
    switch (output.target) {
    case OutputTarget::Free: return OutputRoute::NewFile;
    case OutputTarget::Stream: return OutputRoute::Stream;
    case OutputTarget::InPlace:
    case OutputTarget::OtherFile: return fileReplaceRouteChoose(output);
    default: return OutputRoute::Refused;
    }
}

void writeFailureReport()
{
    msgErr(Msg::WriteFailed);
    msgErr(Msg::DataWriteError);
}

// The texts of what a step came to; Done and Signalled have none.
void outcomeReport(const Output& output, OutputOutcome outcome)
{
    switch (outcome) {
    case OutputOutcome::Refused:
    case OutputOutcome::Changed: msgErr(Msg::OutOpenFailed, output.path.c_str()); break;
    case OutputOutcome::WriteFailed: writeFailureReport(); break;
    default: break;
    }
}

// A FIFO or device: what was written is all there is to commit.
OutputOutcome streamCommit(Output& output)
{
    const bool written = outputFlushed(output);
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    return written && closed ? OutputOutcome::Done : OutputOutcome::WriteFailed;
}

// Closes what is open and releases the locks; nothing is undone.
void outputClose(Output& output)
{
    if (output.file) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    outputPlatformClose(output);
}

}  // namespace

Output::~Output()
{
    if (state == OutputState::Decided || state == OutputState::Begun) {
        outputAbandon(*this);
    }
}

void outputDecide(const char* path, const char* inputPath, intptr_t input, Output& output)
{
    stateRequire(output, {OutputState::Empty, OutputState::Decided});
    outputPlatformClose(output);
    output.os = OutputPlatform{};
    output.stamp = FileStamp{};
    output.path = path;
    output.target = outputTargetFind(path, inputPath, input, output);
    output.state = OutputState::Decided;
}

void outputRelease(Output& output)
{
    stateRequire(output, {OutputState::Empty, OutputState::Decided});
    outputPlatformClose(output);
    output.state = OutputState::Empty;
}

int outputBegin(Output& output, uint64_t resultBytes, const EndingSignalsHeld& held)
{
    stateRequire(output, {OutputState::Decided});
    const bool existing = output.target == OutputTarget::InPlace || output.target == OutputTarget::OtherFile;
    if (existing && fileReplaceBackupFound(output)) {
        msgErr(Msg::BackupExists, output.path.c_str(), output.backupShown.c_str());
        outputAbandon(output);
        return -1;
    }
    output.state = OutputState::Begun;
    output.route = routeChoose(output);
    OutputOutcome begun = OutputOutcome::Refused;
    if (replacesAFile(output.route)) {
        begun = fileReplaceBegin(output, resultBytes, held);
    } else if (output.route != OutputRoute::Refused) {
        begun = outputDirectBegin(output);
    }
    if (begun != OutputOutcome::Done) {
        if (!held.pending()) {  // a run ended by a signal has no failure to tell
            msgErr(Msg::OutOpenFailed, output.path.c_str());
        }
        outputAbandon(output);
        return -1;
    }
    return 0;
}

int outputCommit(Output& output, EndingSignalsHeld& held)
{
    stateRequire(output, {OutputState::Begun});
    const OutputOutcome outcome = replacesAFile(output.route)            ? fileReplaceCommit(output, held)
                                  : output.route == OutputRoute::Stream ? streamCommit(output)
                                                                         : outputDirectCommit(output, held);
    outcomeReport(output, outcome);
    if (outcome != OutputOutcome::Done) {
        outputAbandon(output);
        return -1;
    }
    held.done();
    outputClose(output);
    output.state = OutputState::Committed;
    return 0;
}

void outputAbandon(Output& output)
{
    stateRequire(output, {OutputState::Decided, OutputState::Begun});
    // Closed first on every route: an unnamed new file goes with it, and a
    // file must be closed before it can be removed or restored.
    if (output.file) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    if (output.state == OutputState::Begun) {
        if (replacesAFile(output.route)) {
            if (!fileReplaceAbandon(output)) {
                msgErr(Msg::FileDamaged, output.path.c_str(), output.backupShown.c_str());
            }
        } else {
            outputDirectAbandon(output);
        }
    }
    output.route = OutputRoute::Refused;
    outputClose(output);
    output.state = OutputState::Abandoned;
}

bool outputFlushed(const Output& output)
{
    return std::fflush(output.file) == 0 && !std::ferror(output.file);
}
