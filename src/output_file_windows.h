// The Windows half of an Output: wide-character paths in long form, and
// the identity of the file the name held.
#pragma once

#include <cstdint>
#include <string>

struct OutputPlatform {
    std::wstring targetPath;  // the name's own path, links resolved, long form
    std::wstring folder;      // its folder, with the closing backslash
    std::string shownFolder;  // the folder as given, to show ("" for the current one)
    std::string name;         // the name in it, as the program carries names (WTF-8)
    FileIdentity decided;     // what the name held when decided
    std::wstring tempPath;    // the new file's, while it exists
    FileIdentity temp;        // the new file this run wrote, whatever name it has
    void* tempHandle = nullptr;  // a second handle to it, with the right to move it, until it is moved
    bool backupKept = false;  // a replacement moved something else in: the original stays in the backup
};

struct Output;
struct EndingSignalsHeld;

// A temporary beside the target (.sonvex-*.tmp), opened without delete
// sharing, so that no other program can move it while it is written, as
// output.file; its path in tempPath, its identity in temp, and a second
// handle that may move or delete it in tempHandle. 0, or -1.
int fileTempCreate(Output& output);

// Moves the temporary, through the handle this run holds, to `path`, which
// must be free: Done, Refused where the name is taken, WriteFailed.
OutputOutcome fileTempMove(Output& output, const std::wstring& path);

// Drops the temporary: through its handle where the run still holds it
// (whatever now has its name is left alone), else by its name.
void fileTempDrop(Output& output);

// Flushes the temporary to the disk and closes it: Done when all of it was
// written and no ending signal is held back.
OutputOutcome fileTempFinish(Output& output, const EndingSignalsHeld& held);
