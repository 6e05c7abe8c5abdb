// What the two Windows helpers of the ZIP share: the drop target
// (sonvex-drop.exe) and the folder converter (sonvex-folder.exe). They are
// programs rather than batch files because cmd reads parts of a file name
// (& ^ % ! and parentheses) as commands; here a name is only ever a UTF-16
// string handed to the wide-character calls and, quoted, to sonvex.exe.
// Windows only.
#pragma once

#include <string>

// The texts of the helpers, each in Japanese and in English.
enum class BatchText {
    DropUsage,     // no file dropped
    Converted,     // %1: the output
    OutputExists,  // %1: the output that is kept
    Failed,        // %1: the input
    PressAnyKey,
    FolderUsage,
    NotAFolder,    // %1: FROM
    TargetInside,  // %1: TO, %2: FROM
    FolderFailed,  // %1: a folder that could not be read or made
    Summary,       // %1 converted, %2 skipped, %3 failed, %4 the log
    ProgramMissing,  // %1: where sonvex.exe was looked for
    IsDevice,      // %1: a name that Windows takes for a device
    LogFailed,     // %1: the log that cannot be written
    SummaryNoLog,  // %1 converted, %2 skipped, %3 failed
};

// Writes one text, with %1 to %4 replaced by the arguments (names with
// their control and direction characters shown as <U+XXXX>), and a line end:
// to a console as characters, to a file or pipe as Shift_JIS bytes (code
// page 932, `?` for a character it lacks), as sonvex's report. Japanese where
// the system is Japanese (its code page or its language), English
// elsewhere, where a console font may lack the characters.
void batchSay(BatchText text, const std::wstring& a1 = {}, const std::wstring& a2 = {},
              const std::wstring& a3 = {}, const std::wstring& a4 = {});

// The same text as a line for a log file (UTF-8, no line end).
std::string batchLine(BatchText text, const std::wstring& a1 = {});

// sonvex.exe beside the running helper, or empty (with the message said)
// when it is not there.
std::wstring batchProgram();

// The full form of a path, without a trailing separator unless it is a
// root such as D:\ . Its long form for the wide-character calls is
// pathLong's (wide_path.h).
std::wstring batchFullPath(const std::wstring& path);

// The full path of the exact name a helper was given: the folder part
// resolved against the current folder, the last part as it is (a trailing
// dot or space kept, a device name such as COM1.wav left a file name).
// Only its long form (pathLong) reaches that file.
std::wstring batchExactPath(const std::wstring& given);

// Whether Windows takes a name as given for a device (CON, NUL, COM1...),
// as it does for the path of a folder argument.
bool batchIsDevice(const std::wstring& given);

// Whether anything is at a full path. Anything that cannot be asked about
// (no access, a broken name) counts as there, so that it is never replaced.
bool batchExists(const std::wstring& fullPath);

// Runs sonvex.exe on one input and output (full paths, handed over in
// their long form, so that each names exactly its file) and gives its exit
// status; -1 when it could not be started. With `quiet`, its report goes
// to NUL.
long batchConvert(const std::wstring& program, const std::wstring& input, const std::wstring& output, bool quiet);
