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
// with the open-failure text, and nothing is written or left behind. Every
// name is walked by the kernel (a link at its end is followed by the
// kernel, never read by the program), and in a sticky folder that others
// may write, another user's entry is refused (file_kit: fileLocate,
// fileEntryTrusted).
//
// The life of an Output, held in `state` and checked by every call: a call
// in the wrong state is a fault of the program and aborts it, as git's
// tempfile does with BUG().
//   Empty      nothing decided
//   Decided    outputDecide (from inputOpen): target known, nothing created;
//              an in-place lock may be held
//   Begun      outputBegin: the route chosen (once, from the target) and what it
//              needs made: a new file or temporary, or the backup of a file
//              that is rewritten; `file` takes the result
//   Committed  outputCommit: the result whole and synced at its name, every
//              helper file gone (or named in a warning)
//   Abandoned  outputAbandon, or a begin or commit that failed: the name
//              holds what it held when the run began, every helper file
//              gone (but a backup whose restoring failed, which a text names)
// Empty -> Decided (again, as often as the input is opened afresh) ->
// Begun -> Committed or Abandoned; Decided -> Abandoned. An Output that
// goes out of scope without being committed is abandoned, so no early
// return can leave a helper file or a half-rewritten file behind.
// Begin, commit and abandon serve every target alike; the conversion calls
// only these, and only this room prints the texts of what they come to.
// Replacing an existing file has a file pair of its own (file_replace),
// which answers with an OutputOutcome and prints nothing.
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

// What a step of an output came to.
enum class OutputOutcome {
    Done,         // the step is complete
    Refused,      // the name cannot be written, or no longer holds what was decided
    Changed,      // someone else wrote the file, or saved another at its name, since it was read
    Busy,         // another program held the file past the wait
    Linked,       // Windows: the file has other hard links, which would keep the old content
    ReadOnly,     // Windows: the file is read-only
    WriteFailed,  // writing, syncing or naming the result failed
    Signalled,    // an ending signal came; the run ends without a text
};

enum class OutputState { Empty, Decided, Begun, Committed, Abandoned };

#if defined(_WIN32)
#include "output_file_windows.h"
#elif defined(__wasi__)
#include "output_file_wasi.h"
#else
#include "output_file_posix.h"
#endif

struct Output {
    OutputState state = OutputState::Empty;
    std::string path;                           // as given, for the texts
    OutputTarget target = OutputTarget::None;
    OutputRoute route = OutputRoute::Refused;
    FILE* file = nullptr;                       // the result is written here once begun
    FileStamp stamp;                            // the existing file, as read (in place) or as begun
    std::string backupName;                     // a rewrite's backup, once it exists
    std::string backupShown;                    // a backup's path as shown, once one is made or found
    std::string leftBehind;                     // a helper file that a commit could not remove, as shown
    OutputPlatform os;                          // descriptors or handles, names (per platform)

    Output() = default;
    ~Output();  // abandons an output that was not committed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
};

// Records what `path` names, for a run whose input is the open file `input`
// (a descriptor on POSIX, a HANDLE on Windows; -1 or null for none). The
// same path as the input's is in place or refused, never another file.
// Empty or Decided -> Decided.
void outputDecide(const char* path, const char* inputPath, intptr_t input, Output& output);

// Chooses the route for the decided target and makes what it needs;
// `resultBytes` is the length of the file to come. Decided -> Begun: 0 with
// output.file open; or -> Abandoned: -1 after the open-failure text (or
// the text of a backup still there), nothing created, the name as it was.
int outputBegin(Output& output, uint64_t resultBytes, const EndingSignalsHeld& held);

// Completes the output: flushes and syncs the result and gives it its name
// (or, rewriting, cuts the file to length, syncs it and drops the backup).
// An ending signal held back meanwhile, a failed step or a file changed by
// someone else since it was read means going back instead. Begun ->
// Committed: 0; or -> Abandoned: -1 after the texts of what failed (none
// for a signal), with the name as it was.
int outputCommit(Output& output, EndingSignalsHeld& held);

// Goes back: drops what was made, restores a rewritten file from its
// backup, releases the locks and closes everything. Decided or Begun ->
// Abandoned.
void outputAbandon(Output& output);

// Drops a decision and what it holds, for the input to be opened afresh.
// Empty or Decided -> Empty.
void outputRelease(Output& output);

// The platform halves below are called by this room only.

// What `path` names, in each platform's own way, with the platform's half
// of `output` filled in (see outputDecide).
OutputTarget outputTargetFind(const char* path, const char* inputPath, intptr_t input, Output& output);

// The routes that write no existing file, a new file and a stream, in each
// platform's own way: begin (Done with output.file, or Refused), commit of
// a new file (a stream's commit is the same everywhere), abandon (nothing
// of it is left; output.file is closed already).
OutputOutcome outputDirectBegin(Output& output);
OutputOutcome outputDirectCommit(Output& output, const EndingSignalsHeld& held);
void outputDirectAbandon(Output& output);

// Closes the descriptors or handles of the platform's half.
void outputPlatformClose(Output& output);

// Whether everything written to output.file has reached the system: the
// stream flushed and no write of it failed.
bool outputFlushed(const Output& output);
