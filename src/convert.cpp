#include "convert.h"

#include <cstdint>
#include <cstdio>

#include "file_kit.h"
#include "input_file.h"
#include "output_file.h"
#include "process.h"
#include "wav_read.h"
#include "wav_write.h"

int convertRun(const char* inputPath, const char* outputPath, WavInfo& info)
{
    Output output;
    FileStamp opened;
    FILE* input = inputOpen(inputPath, outputPath, output, opened);
    if (!input) {
        return -1;
    }
    fileStreamDirect(input);
    const int read = wavRead(input, inputPath, info);
    if (inputClose(input, inputPath, opened) != 0 || read != 0) {
        return -1;  // the output, an in-place lock included, is abandoned with it
    }
    // A stream has no file to protect, and its reader may stall: ending
    // signals end such a run at once.
    EndingSignalsHeld held(output.target != OutputTarget::Stream);
    if (outputBegin(output, WAV_HEADER_BYTES + uint64_t{info.dataSize}, held) != 0) {
        return -1;
    }
    fileStreamDirect(output.file);
    if (wavWrite(output.file, outputPath, info) != 0) {
        outputAbandon(output);
        return -1;
    }
    return outputCommit(output, held);
}
