// Where the result of a run goes, decided once, when the input is opened.
//
// At that moment the run records what the output name holds (outputDecide):
// nothing (a new file will be made), the very file the input opened (in
// place), another regular file, or something else that is written as a
// stream (a FIFO, a device). From then on the run acts on what it recorded,
// through descriptors or handles, and never looks the name up again to
// decide: in place writes only the file it holds, locked since before the
// read; a new file is created exclusively, and a name taken meanwhile is
// refused; another file or a stream is written only while the name still
// holds the very one recorded. A name that changed in between is refused
// with the open-failure text, and nothing is written or left behind.
//
// The life of an Output, in the order of the run:
//   decided    outputDecide (from inputOpen): target known, nothing created
//   begun      outputBegin: the route chosen (outputRouteChoose) and what it
//              needs made: a new file or temporary, or the backup of a file
//              that is rewritten; `file` takes the result
//   committed  outputCommit: the result whole and synced at its name, every
//              helper file gone; or, where that failed, as abandoned
//   abandoned  outputAbandon: the name holds what it held when the run
//              began, every helper file gone (but a backup whose restoring
//              failed, which a text names)
// Begin, commit and abandon serve every target alike; wavWrite calls only
// these. Replacing an existing file has a file pair of its own
// (file_replace).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_kit.h"

struct EndingSignalsHeld;

// What the output name held when the input was opened.
enum class OutputTarget {
    None,       // not decided: no output was planned
    Unusable,   // a folder, a name that cannot be reached, a report stream...
    Free,       // nothing: a new file is made
    InPlace,    // the very file the input opened
    OtherFile,  // another regular file, replaced as a whole
    Stream,     // a FIFO, a device: written as it is, never cut
};

// How the result reaches the name, chosen when the output is begun.
enum class OutputRoute {
    Refused,  // nothing is written
    NewFile,  // a new file, given its name once it is whole
    Stream,   // written straight into the FIFO or device
    Rename,   // a complete copy with every attribute renamed over the file
    Rewrite,  // the file itself rewritten, behind a synced backup
};

#if defined(_WIN32)
#include "output_file_windows.h"
#elif defined(__wasi__)
#include "output_file_wasi.h"
#else
#include "output_file_posix.h"
#endif

struct Output {
    std::string path;                           // as given, for the texts
    OutputTarget target = OutputTarget::None;
    OutputRoute route = OutputRoute::Refused;
    FILE* file = nullptr;                       // the result is written here once begun
    FileStamp stamp;                            // the existing file, as read (in place) or as begun
    std::string backupName;                     // a rewrite's backup, once it exists
    OutputPlatform os;                          // descriptors or handles, names (per platform)
};

// Records what `path` names, for a run whose input is the open file `input`
// (a descriptor on POSIX, a HANDLE on Windows; -1 or null for none). The
// same path as the input's is in place or refused, never another file.
void outputDecide(const char* path, const char* inputPath, intptr_t input, Output& output);

// Chooses the route for the decided target and makes what it needs;
// `resultBytes` is the length of the file to come. 0 with output.file open,
// or -1 after the open-failure text (or the text of a backup still there)
// with nothing created and the name as it was.
int outputBegin(Output& output, uint64_t resultBytes, const EndingSignalsHeld& held);

// Completes the output: flushes and syncs the result and gives it its name
// (or, rewriting, cuts the file to length, syncs it and drops the backup).
// An ending signal held back meanwhile, a failed step or a file changed by
// someone else since it was read means going back instead. 0, or -1 after
// the texts of a failed write (none for a signal) with the name as it was.
int outputCommit(Output& output, EndingSignalsHeld& held);

// Goes back: drops what was made, restores a rewritten file from its
// backup, releases the locks and closes everything.
void outputAbandon(Output& output);

// Closes what a decided but never begun output holds (a read that failed).
void outputRelease(Output& output);

// What `path` names, in each platform's own way, with the platform's half
// of `output` filled in (see outputDecide).
OutputTarget outputTargetFind(const char* path, const char* inputPath, intptr_t input, Output& output);

// Chooses the route for the decided target: NewFile, Stream, or what
// fileReplaceRouteChoose finds for an existing file.
OutputRoute outputRouteChoose(Output& output);

// The routes that write no existing file, a new file and a stream, in each
// platform's own way: begin (0 with output.file, or -1 without a text),
// commit of a new file (0, or -1 with its texts; a stream's commit is the
// same everywhere), abandon (nothing of it is left; output.file is closed
// already).
int outputDirectBegin(Output& output);
int outputDirectCommit(Output& output, const EndingSignalsHeld& held);
void outputDirectAbandon(Output& output);

// Whether everything written to output.file has reached the system: the
// stream flushed and no write of it failed.
bool outputFlushed(const Output& output);

// The two texts of a failed data write.
void outputWriteFailureReport();
