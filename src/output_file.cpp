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

OutputRoute routeChoose(Output& output, OutputOutcome& refusal)
{
    refusal = OutputOutcome::Refused;
    switch (output.target) {
    case OutputTarget::Free: return OutputRoute::NewFile;
    case OutputTarget::Stream: return OutputRoute::Stream;
    case OutputTarget::InPlace:
    case OutputTarget::OtherFile: return fileReplaceRouteChoose(output, refusal);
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
    case OutputOutcome::Refused: msgErr(Msg::OutOpenFailed, output.path.c_str()); break;
    case OutputOutcome::Changed: msgErr(Msg::ChangedMeanwhile, output.path.c_str()); break;
    case OutputOutcome::Busy: msgErr(Msg::LockGaveUp, output.path.c_str()); break;
    case OutputOutcome::Linked: msgErr(Msg::HardLinked, output.path.c_str()); break;
    case OutputOutcome::ReadOnly: msgErr(Msg::ReadOnly, output.path.c_str()); break;
    case OutputOutcome::WriteFailed: writeFailureReport(); break;
    default: break;
    }
}

// Anything at the backup's name stops the run, named for what it is.
bool backupInTheWay(Output& output)
{
    const BackupFound found = fileReplaceBackupFound(output);
    const Msg text = found == BackupFound::Ours    ? Msg::BackupExists
                     : found == BackupFound::Link ? Msg::BackupIsLink
                     : found == BackupFound::NotFile ? Msg::BackupIsNotFile
                                                     : Msg::BackupIsForeign;
    if (found != BackupFound::None) {
        msgErr(text, output.path.c_str(), output.backupShown.c_str());
    }
    return found != BackupFound::None;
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
    if (existing && backupInTheWay(output)) {
        outputAbandon(output);
        return -1;
    }
    output.state = OutputState::Begun;
    OutputOutcome begun = OutputOutcome::Refused;
    output.route = routeChoose(output, begun);
    if (replacesAFile(output.route)) {
        begun = fileReplaceBegin(output, resultBytes, held);
    } else if (output.route != OutputRoute::Refused) {
        begun = outputDirectBegin(output);
    }
    if (begun != OutputOutcome::Done) {
        // A run ended by a signal has no failure to tell; whatever failed
        // before anything was written is told as a name that cannot be
        // opened, but what has a text of its own.
        const bool ownText = begun == OutputOutcome::Changed || begun == OutputOutcome::Busy ||
                             begun == OutputOutcome::Linked || begun == OutputOutcome::ReadOnly;
        if (!held.pending() && begun != OutputOutcome::Signalled) {
            outcomeReport(output, ownText ? begun : OutputOutcome::Refused);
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
    if (!output.leftBehind.empty()) {
        msgErr(Msg::HelperLeft, output.leftBehind.c_str());  // the result is whole: status 0 stays
    }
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
