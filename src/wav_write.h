// The write stage: block time reversal of the sample frames and the output
// file with its fresh 44-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wav_info.h"

// The length of the header that every output starts with.
constexpr size_t WAV_HEADER_BYTES = 44;

// Sample frames in one reversal block (400 x 1024).
constexpr uint32_t BLOCK_FRAMES = 409600;

// Reverse the order of the frames inside every block but the one holding the
// last frame, in place; wavReverse8 moves one-byte samples, wavReverse16
// 16-bit ones. With three or more channels only the channel-0 samples move.
// Each block is reversed where it lies, with no memory of its own, so they
// always return 0.
int wavReverse8(WavInfo& info);
int wavReverse16(WavInfo& info);

// Writes the 44-byte header built from `info`; returns the bytes written,
// 44 when the write succeeded.
long wavHdrWrite(FILE* file, const WavInfo& info);

// Scrambles info.data in place and writes its dataSize bytes, flushing the
// stream so that a full device shows here. 0, or -1 after its text.
int wavDataWrite(FILE* file, WavInfo& info);

// Writes the whole result to `file`: the header, then the data scrambled in
// place. 0, or -1 after the texts of the step that failed (`path` is the
// output's name as given, for them).
int wavWrite(FILE* file, const char* path, WavInfo& info);
