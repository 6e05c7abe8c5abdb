// The read stage: checks an open input stream, walks its chunks, reports
// them and loads the sample data into the descriptor. It knows no files:
// opening and closing the stream is the conversion's (convert.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "wav_info.h"

// The first 16 bytes of a "fmt " chunk payload, as read.
struct WavFmt {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};

// Reads 16 bytes at the stream's position into `fmt`, prints the six format
// lines and checks them: 0 for PCM with 8 or 16 bits and at least one
// channel, -1 otherwise (a short read fails without a text).
int wavFmtRead(FILE* file, WavFmt& fmt);

// Reads the open stream `file`, whose name as given is `name` (for the
// report), into `info`: 0 once the chunk walk reached the end of the stream
// with a format chunk and a data chunk seen, -1 on any failure, after
// printing its text. The stream stays open.
int wavRead(FILE* file, const char* name, WavInfo& info);
