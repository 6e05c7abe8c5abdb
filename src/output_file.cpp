// The output's life, the same on every platform: the route chosen once,
// then begun, committed or abandoned through the replacement of an
// existing file (file_replace) or the platform's own new-file and stream
// routes (outputDirect*).
#include "output_file.h"

#include "file_replace.h"
#include "messages.h"
#include "process.h"

void outputDecide(const char* path, const char* inputPath, intptr_t input, Output& output)
{
    outputRelease(output);
    output = Output{};
    output.path = path;
    output.target = outputTargetFind(path, inputPath, input, output);
}

OutputRoute outputRouteChoose(Output& output)
{
    switch (output.target) {
    case OutputTarget::Free: return OutputRoute::NewFile;
    case OutputTarget::Stream: return OutputRoute::Stream;
    case OutputTarget::InPlace:
    case OutputTarget::OtherFile: return fileReplaceRouteChoose(output);
    default: return OutputRoute::Refused;
    }
}

namespace {

bool replacesAFile(OutputRoute route)
{
    return route == OutputRoute::Rename || route == OutputRoute::Rewrite;
}

}  // namespace

int outputBegin(Output& output, uint64_t resultBytes, const EndingSignalsHeld& held)
{
    const bool existing = output.target == OutputTarget::InPlace || output.target == OutputTarget::OtherFile;
    if (existing && fileReplaceBackupFound(output)) {
        outputAbandon(output);
        return -1;
    }
    output.route = outputRouteChoose(output);
    int begun = -1;
    if (replacesAFile(output.route)) {
        begun = fileReplaceBegin(output, resultBytes, held);
    } else if (output.route != OutputRoute::Refused) {
        begun = outputDirectBegin(output);
    }
    if (begun != 0) {
        if (!held.pending()) {  // a run ended by a signal has no failure to tell
            msgErr(Msg::OutOpenFailed, output.path.c_str());
        }
        outputAbandon(output);
        return -1;
    }
    return 0;
}

namespace {

// A FIFO or device: what was written is all there is to commit.
int streamCommit(Output& output)
{
    const bool written = outputFlushed(output);
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    if (!written || !closed) {
        outputWriteFailureReport();
        return -1;
    }
    return 0;
}

}  // namespace

int outputCommit(Output& output, EndingSignalsHeld& held)
{
    const int result = replacesAFile(output.route)            ? fileReplaceCommit(output, held)
                       : output.route == OutputRoute::Stream ? streamCommit(output)
                                                              : outputDirectCommit(output, held);
    if (result == 0) {
        held.done();
    }
    outputAbandon(output);  // closes what is left; nothing of a committed output is undone
    return result;
}

void outputAbandon(Output& output)
{
    // Closed first on every route: an unnamed new file goes with it, and a
    // file must be closed before it can be removed or restored.
    if (output.file) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    if (replacesAFile(output.route)) {
        fileReplaceAbandon(output);
    } else {
        outputDirectAbandon(output);
    }
    output.route = OutputRoute::Refused;
    outputRelease(output);
}

bool outputFlushed(const Output& output)
{
    return std::fflush(output.file) == 0 && !std::ferror(output.file);
}

void outputWriteFailureReport()
{
    msgErr(Msg::WriteFailed);
    msgErr(Msg::DataWriteError);
}
