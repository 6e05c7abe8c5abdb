// Console texts of the program and the two writers that print them. Each
// text is kept in two forms: its Shift_JIS (code page 932) bytes, which go
// to files, pipes and every stream that is not read by a person, exactly as
// the report format promises; and the same characters as UTF-8, for a
// person at a UTF-8 terminal or a Windows console, where those bytes would
// be unreadable. Neither form depends on the compiler's character sets or
// on conversion libraries at run time.
#pragma once

enum class Msg {
    Usage,              // usage text
    Converted,          // completion line naming both files
    InOpenFailed,       // input cannot be opened
    FileName,           // report: the input's name
    HeaderShort,        // fewer than 12 bytes
    NoWave,             // no "WAVE"
    NotRiff,            // no "RIFF"
    FmtLength,          // length of the format chunk
    DataLength,         // length of the data chunk
    ChunkLength,        // length of any other chunk
    NoMemory,           // memory cannot be had
    ReadFailed,         // data shorter than declared
    NoFmtChunk,         // no format chunk
    NoDataChunk,        // no data chunk
    PlayTime,           // report: playing time
    FmtFormatTag,       // report: format code
    FmtChannels,        // report: channels
    FmtSampleRate,      // report: sampling rate
    FmtByteRate,        // report: bytes per second
    FmtBlockAlign,      // report: bytes per frame
    FmtBits,            // report: bits per sample
    OnlyPcm,            // not PCM
    FormatTagIs,        // the file's format code
    Only8And16Bits,     // not 8 or 16 bits
    BitsIs,             // the file's sample width
    OnlyChannels,       // no channels
    ChannelsIs,         // the file's channel count
    OutOpenFailed,      // output cannot be opened
    HeaderWriteFailed,  // header not written
    WriteFailed,        // data not written
    DataWriteError,     // the data step failed
    BackupExists,       // a backup of the file is still there
    FileDamaged,        // a rewrite failed and so did restoring the original
    LockWaiting,        // waiting for another program that holds the file
    LockGaveUp,         // the file stayed in use past the wait
    ChangedMeanwhile,   // the file was changed by another program after it was read
    BackupIsLink,       // a symbolic link at the backup's name
    BackupIsNotFile,    // a FIFO, device, socket or folder at the backup's name
    BackupIsForeign,    // a file this program did not make at the backup's name
    HelperLeft,         // a helper file that could not be removed after success
    HardLinked,         // Windows: a file with other hard links is not replaced
    ReadOnly,           // Windows: a read-only file is not replaced
    InputChanged,       // the input was written by another program while it was read
    Count
};

// The two stored forms of a text.
enum class MsgForm { ShiftJis, Utf8 };
const char* msgText(Msg message, MsgForm form);

// printf-style writers for the two console streams. Every %s of a text is a
// file name as it came on the command line (WTF-8 on Windows); it is shown
// with each control character as '?', so a crafted name cannot send
// sequences to a terminal, and in the stream's own form: as given on a
// POSIX byte stream, in CP932 with '?' for each character CP932 lacks on a
// Windows byte stream, as characters on a terminal or console. msgErr
// flushes standard output first, so both streams sent into one pipe keep
// program order.
void msgOut(Msg message, ...);
void msgErr(Msg message, ...);
