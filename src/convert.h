// One conversion, the only place that knows both files: the input opened
// and the output decided at that moment, the stream read, the output
// begun, the result written, the output committed.
#pragma once

#include "wav_info.h"

// Converts the file `inputPath` into `outputPath`, filling `info` (which
// the caller keeps to the end of the run, with its sample buffer). 0 when
// the output holds the whole result; -1 after the texts of what failed,
// with the output name as it was.
int convertRun(const char* inputPath, const char* outputPath, WavInfo& info);
