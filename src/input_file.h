// Opening the input, which is also the moment the output is decided.
#pragma once

#include <cstdint>
#include <cstdio>

#include "output_file.h"

// How long a run waits for another run that holds the file it is to read
// (rewriting it in place, or reading it while this run would convert it in
// place) before it refuses the file. Long enough for such a run on any
// ordinary file; short enough that a lock some other program keeps forever
// does not hang the run. An ending signal ends the wait, and the run.
constexpr int INPUT_LOCK_WAIT_MS = 60000;

// Opens the file `path` for binary reading; a folder counts as a file that
// cannot be opened. At the same moment, where `outputPath` is given, it
// decides what the output name is (outputDecide). A regular file is locked
// before anything is read: as a writer when the output is in place (the
// lock stays with `output` until it is committed or abandoned), shared
// otherwise. A wait for another program says so; one that still holds the
// file after the wait makes it refused with a text of its own, and a name
// that another run has meanwhile given to a new file is opened afresh.
// Null when it cannot be opened or is refused, after the text that says
// why, with `output` released.
// `opened` takes the file's stamp once it is locked, for inputClose.
FILE* inputOpen(const char* path, const char* outputPath, Output& output, FileStamp& opened);

// Tells the person waiting that `path` is held by another program; for
// every wait for a file's lock, the input's and the output's.
void inputWaitingReport(const char* path);

// Closes a file opened by inputOpen; an in-place lock stays with the output.
// A regular file is checked after the read: -1 after its text where
// another program wrote it meanwhile (a rewrite that did not wait for a
// reader, since readers cannot hold a conversion up), so that what was
// read may be a mix; 0 otherwise.
int inputClose(FILE* file, const char* path, const FileStamp& opened);

// Moves the stream to an absolute byte position; 0 on success, -1 otherwise.
int fileSeek(FILE* file, uint64_t position);

// The length of an open file, when the stream can seek (not a pipe);
// leaves the position as it was. 0 on success, -1 otherwise.
int fileSize(FILE* file, uint64_t& size);

// The stream's 64-bit seek (0 or -1) and position (-1 when unknown), in
// each platform's own calls.
int fileSeekFrom(FILE* file, int64_t offset, int whence);
int64_t fileTell(FILE* file);

// The length of a regular file as the system records it, without moving
// the stream (a seek to the end would throw away its buffer and read it
// again); -1 for anything else, whose length only seeking can tell.
int fileRegularSize(FILE* file, uint64_t& size);
