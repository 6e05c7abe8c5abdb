// The write stage: block time reversal of the sample frames and the output
// file with its fresh 44-byte header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wav_info.h"

// Sample frames in one reversal block (400 x 1024).
constexpr uint32_t BLOCK_FRAMES = 409600;

// Reverse the order of the frames inside every block but the one holding the
// last frame, in place; wavReverse8 moves one-byte samples, wavReverse16
// 16-bit ones. With three or more channels only the channel-0 samples move.
// 0, or -1 (with its text) when the scratch block cannot be allocated.
int wavReverse8(WavInfo& info);
int wavReverse16(WavInfo& info);

// Writes the 44-byte header built from `info`; returns the bytes written,
// 44 when the write succeeded.
long wavHdrWrite(FILE* file, const WavInfo& info);

// Scrambles info.data in place and writes its dataSize bytes, flushing the
// stream so that a full device shows here. 0, or -1 after its text.
int wavDataWrite(FILE* file, WavInfo& info);

// Writes the output that `path` named when the input was opened
// (info.output, decided by wavRead): a new file, the input itself in place,
// another file replaced as a whole, or a FIFO or device. Status 0 exactly
// when the output holds the whole result; after -1, or an ending signal,
// the name holds what it held before (see output_file.h).
int wavWrite(const char* path, WavInfo& info);
