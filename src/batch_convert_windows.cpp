/*
 * Carries out the shared calls for the Windows helpers. Each text comes from a table indexed by
 * BatchText, in a language chosen afresh on every call. Its placeholders are filled with names in
 * which hiding characters are spelled out. The line then goes to a console as wide characters, to
 * a file or pipe as CP932 bytes, or to a log as UTF-8. Paths are resolved through pathFull and
 * pathLong. sonvex.exe is looked for beside the running module, started with quoted long-form
 * arguments, and waited on for its exit status.
 */
#include "batch_convert.h"

#include <windows.h>

#include <cwchar>

#include "unicode.h"
#include "wide_path.h"

namespace {

// One entry of TEXTS; both members point at string literals, so nothing is owned.
struct TextPair {
    const wchar_t* japanese;
    const wchar_t* english;
};

// In the order of BatchText.
const TextPair TEXTS[] = {
    {L"WAVE ファイルをこのアイコンにドロップしてください。", L"Drop one or more WAVE files onto this icon."},
    {L"変換しました: %1", L"Converted: %1"},
    {L"%1 がすでにあるため、変換しませんでした。", L"Skipped: %1 exists already."},
    {L"%1 を変換できませんでした。", L"Failed: %1"},
    {L"何かキーを押すと閉じます。", L"Press any key to close."},
    {L"使い方: sonvex-folder 変換元フォルダー 変換先フォルダー", L"usage: sonvex-folder FROM TO"},
    {L"%1 はフォルダーではありません。", L"%1 is not a folder."},
    {L"変換先 %1 が変換元 %2 の中にあります。変換元の外にあるフォルダーを指定してください。",
     L"TO (%1) is inside FROM (%2); choose a folder outside it."},
    {L"フォルダー %1 を読むことも作ることもできませんでした。", L"Cannot read or create the folder %1."},
    {L"変換 %1 件、スキップ %2 件、失敗 %3 件。ログ: %4", L"%1 converted, %2 skipped, %3 failed; log: %4"},
    {L"sonvex.exe が見つかりません: %1", L"sonvex.exe not found: %1"},
    {L"%1 は Windows では装置の名前なので、使えません。別の名前を指定してください。",
     L"%1 is a device name on Windows; give another name."},
    {L"ログ %1 に書き込めません。結果はこの画面にだけ表示します。",
     L"Cannot write the log %1; the outcome is shown here only."},
    {L"変換 %1 件、スキップ %2 件、失敗 %3 件。ログは書けませんでした。",
     L"%1 converted, %2 skipped, %3 failed; no log could be written."},
};

// Characters that would hide or reorder what is around them: controls,
// and the marks and overrides of writing direction.
bool hidesText(wchar_t c)
{
    // Beyond isControl's set: U+061C, LRM, RLM, the embeddings and overrides U+202A–202E, and the
    // isolates U+2066–2069.
    return isControl(c) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// A name for a person to read: each such character as <U+XXXX>.
std::wstring shownName(const std::wstring& name)
{
    std::wstring out;
    for (const wchar_t c : name) {
        if (hidesText(c)) {
            // "<U+" plus at most four hex digits (wchar_t is 16 bits here) plus ">" and the
            // terminator is 9 units, so 12 always fits; U+202E becomes "<U+202E>".
            wchar_t code[12];
            swprintf(code, 12, L"<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool systemJapanese()
{
    // Asked on every call, not cached: Japanese when the ANSI code page is 932 or the UI
    // language's primary language is Japanese.
    return GetACP() == 932 || PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

std::wstring textOf(BatchText text, const std::wstring* args, size_t count)
{
    // The cast indexes the table directly, so TEXTS must keep exactly the enum's order and count
    // (14 entries each).
    const TextPair& pair = TEXTS[static_cast<size_t>(text)];
    const std::wstring pattern = systemJapanese() ? pair.japanese : pair.english;
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        // Only %1 up to %count are placeholders: batchLine passes count 1, so a %2 there stays
        // literal. A trailing % sees '\0' and is copied. Substituted names are never rescanned, so
        // a % inside a name stays as it is.
        if (pattern[i] == L'%' && next >= L'1' && next < static_cast<wchar_t>(L'1' + count)) {
            out += shownName(args[next - L'1']);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// UTF-8, or Shift_JIS (code page 932) with one `?` for each character it
// lacks (a character beyond the first 65536 included, as in sonvex's own
// report), never a look-alike character.
std::string bytesOf(const std::wstring& given, UINT codePage)
{
    std::wstring text;
    for (size_t i = 0; i < given.size(); ++i) {
        // For CP932, a valid surrogate pair becomes one '?' and the loop skips its low half. A
        // lone surrogate also becomes one '?'. For UTF-8 everything passes through unchanged.
        const bool pair = i + 1 < given.size() && given[i] >= 0xD800 && given[i] <= 0xDBFF && given[i + 1] >= 0xDC00 &&
                          given[i + 1] <= 0xDFFF;
        if (codePage != CP_UTF8 && (pair || (given[i] >= 0xD800 && given[i] <= 0xDFFF))) {
            text += L'?';  // CP932 has none of them
            i += pair ? 1 : 0;
        } else {
            text += given[i];
        }
    }
    // An empty text returns at once, so a zero length never reaches WideCharToMultiByte.
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // For CP_UTF8 the flags must be 0 and the default character null; for 932, no best fit means a
    // missing character becomes '?' rather than a look-alike.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* replacement = codePage == CP_UTF8 ? nullptr : "?";
    // The first call only measures and the second fills; a failed measure gives 0 and so an empty
    // result.
    const int needed = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, replacement, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), needed, replacement, nullptr);
    return out;
}

// Quoted for a command line as the C runtime splits it (wmain's argv):
// backslashes double only where a quote follows them.
std::wstring argumentQuoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

void batchSay(BatchText text, const std::wstring& a1, const std::wstring& a2, const std::wstring& a3,
              const std::wstring& a4)
{
    const std::wstring args[] = {a1, a2, a3, a4};
    // The CRLF is added before encoding, so console and byte output both end the same way.
    const std::wstring line = textOf(text, args, 4) + L"\r\n";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console handle; a file or pipe fails it and takes the byte
    // branch.
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
        // Redirected, the lines come in the bytes sonvex's own report has.
        const std::string bytes = bytesOf(line, 932);
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

std::string batchLine(BatchText text, const std::wstring& a1)
{
    // Only %1 can be filled here, and no line end is added.
    return bytesOf(textOf(text, &a1, 1), CP_UTF8);
}

std::wstring batchFullPath(const std::wstring& path)
{
    std::wstring full = pathFull(path);
    if (full.empty()) {
        // When pathFull yields nothing, the path is returned as given.
        return path;
    }
    // D:\ keeps its separator; D:\recordings\ loses it.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    return full;
}

std::wstring batchExactPath(const std::wstring& given)
{
    const size_t cut = given.find_last_of(L"\\/");
    const bool driveRelative = cut == std::wstring::npos && given.size() > 1 && given[1] == L':';
    // An empty name also lands here, because cut is npos and size() - 1 wraps to npos.
    if (given.rfind(L"\\\\?\\", 0) == 0 || driveRelative || cut == given.size() - 1) {
        return batchFullPath(given);  // long already, C:x.wav, or a folder
    }
    // The folder part as Windows resolves it (D:\ keeps its separator).
    const std::wstring folder = batchFullPath(cut == std::wstring::npos ? L"." : given.substr(0, cut + 1));
    const std::wstring name = cut == std::wstring::npos ? given : given.substr(cut + 1);
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool batchIsDevice(const std::wstring& given)
{
    return pathFull(given).rfind(L"\\\\.\\", 0) == 0;
}

bool batchExists(const std::wstring& fullPath)
{
    if (GetFileAttributesW(pathLong(fullPath).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = GetLastError();
    // For example, ERROR_ACCESS_DENIED counts as present; only the two not-found errors mean
    // absent.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::wstring batchProgram()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // A truncated result returns the buffer size itself. The buffer therefore doubles until
        // the length fits: a 300-unit path fails at 260, fits at 520, and is trimmed to 300.
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) {
            return {};
        }
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    // With no backslash, find_last_of gives npos and npos + 1 is 0, leaving just "sonvex.exe".
    const std::wstring program = self.substr(0, self.find_last_of(L'\\') + 1) + L"sonvex.exe";
    const DWORD attributes = GetFileAttributesW(pathLong(program).c_str());
    // A folder named sonvex.exe counts as missing.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        batchSay(BatchText::ProgramMissing, program);
        return {};
    }
    return program;
}

long batchConvert(const std::wstring& program, const std::wstring& input, const std::wstring& output, bool quiet)
{
    // The exact names, in the long form: Windows would otherwise trim a
    // trailing dot or take COM1.wav for a device.
    std::wstring commandLine =
        argumentQuoted(program) + L" " + argumentQuoted(pathLong(input)) + L" " + argumentQuoted(pathLong(output));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (quiet) {
        // Inheritable, so that the child receives the NUL handle; bInheritHandles alone passes
        // only handles marked for inheritance.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr);
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    } else {
        // The report goes where the helper's own output goes.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
            // The helper's own standard handles are marked inheritable for the same reason; the
            // flag stays set after the call.
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
    }
    PROCESS_INFORMATION process{};
    // Giving the exact program path means the first token of the command line is never used to
    // search for a program.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    if (nul != INVALID_HANDLE_VALUE) {
        // The child holds its own inherited copy, so the helper's handle can close as soon as the
        // process starts.
        CloseHandle(nul);
    }
    if (!started) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starts at 1 so that a failed GetExitCodeProcess still reads as a failure; -1 is kept for
    // "not started".
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<long>(status);
}
