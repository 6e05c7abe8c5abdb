#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s, from the system's random source
#endif
#include "platform.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/random.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "unicode.h"

namespace fs = std::filesystem;

int fileSeek(FILE* file, uint64_t position)
{
    if (position > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0 ? 0 : -1;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
#endif
}

static int64_t fileTell(FILE* file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

int fileSize(FILE* file, uint64_t& size)
{
    const int64_t here = fileTell(file);
    if (here < 0) {
        return -1;
    }
#if defined(_WIN32)
    const bool atEnd = _fseeki64(file, 0, SEEK_END) == 0;
#else
    const bool atEnd = fseeko(file, 0, SEEK_END) == 0;
#endif
    const int64_t end = atEnd ? fileTell(file) : -1;
    if (fileSeek(file, static_cast<uint64_t>(here)) != 0 || end < 0) {
        return -1;
    }
    size = static_cast<uint64_t>(end);
    return 0;
}

#if defined(_WIN32)
std::wstring pathWide(const char* path)
{
    const std::u16string units = wtf8ToUtf16(path, std::strlen(path));
    const std::wstring given(units.begin(), units.end());
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) {
        return given;
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD needed = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) {
            return given;
        }
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.resize(needed);
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) {
        return full;  // a device such as NUL, or already long
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    }
    return L"\\\\?\\" + full;
}

std::string pathFromWide(const wchar_t* path, size_t count)
{
    return utf16ToWtf8(reinterpret_cast<const char16_t*>(path), count);  // wchar_t is UTF-16 here
}

std::string cp932Of(uint32_t codePoint)
{
    std::u16string units;
    utf16Append(units, codePoint);
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int count = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units.data()),
                                          static_cast<int>(units.size()), bytes, sizeof bytes, nullptr, &usedDefault);
    return count > 0 && !usedDefault ? std::string(bytes, static_cast<size_t>(count)) : std::string();
}

static HANDLE streamHandle(FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

StreamKind streamKindOf(FILE* stream)
{
    DWORD mode = 0;
    const HANDLE handle = streamHandle(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? StreamKind::WideConsole : StreamKind::Bytes;
}

void consoleWrite(FILE* stream, const std::string& text)
{
    std::u16string units;
    for (const char16_t unit : wtf8ToUtf16(text.data(), text.size())) {
        if (unit == u'\n') {
            units += u'\r';
        }
        units += unit;
    }
    const HANDLE handle = streamHandle(stream);
    const auto* at = reinterpret_cast<const wchar_t*>(units.data());
    size_t left = units.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0) {
            return;
        }
        at += written;
        left -= written;
    }
}

void randomBytes(void* bytes, size_t count)
{
    auto* at = static_cast<unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        unsigned int value = 0;
        rand_s(&value);  // the system's generator (RtlGenRandom)
        at[i] = static_cast<unsigned char>(value);
    }
}

FILE* fileOpenRead(const char* path)
{
    const std::wstring wide = pathWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"rb");
}

// Windows names a file by its volume's serial number and its ID there.
// Only disk files are compared: consoles, NUL and pipes cannot be named as
// an output the way a redirected file can.
struct FileIdentity {
    unsigned long long volume;
    unsigned char id[16];
};

static bool fileIdentity(HANDLE file, FileIdentity& identity)
{
    identity = FileIdentity{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return false;
    }
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        identity.volume = info.VolumeSerialNumber;
        std::memcpy(identity.id, info.FileId.Identifier, sizeof identity.id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION older;  // before Windows 8
    if (!GetFileInformationByHandle(file, &older)) {
        return false;
    }
    identity.volume = older.dwVolumeSerialNumber;
    std::memcpy(identity.id, &older.nFileIndexLow, 4);
    std::memcpy(identity.id + 4, &older.nFileIndexHigh, 4);
    return true;
}

static bool sameAsReportStream(HANDLE file)
{
    FileIdentity opened;
    if (!fileIdentity(file, opened)) {
        return false;
    }
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE stream = GetStdHandle(which);
        FileIdentity reported;
        // A serial number of 0 is unknown (Wine gives it for an inherited
        // redirection); the file ID alone then decides.
        if (stream && stream != INVALID_HANDLE_VALUE && fileIdentity(stream, reported) &&
            (reported.volume == opened.volume || reported.volume == 0 || opened.volume == 0) &&
            std::memcmp(reported.id, opened.id, sizeof opened.id) == 0) {
            return true;
        }
    }
    return false;
}

// A handle that only looks at the file `path` names (links followed), or
// INVALID_HANDLE_VALUE.
static HANDLE fileLookAt(const char* path)
{
    return CreateFileW(pathWide(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool fileIsReportStream(const char* path)
{
    const HANDLE file = fileLookAt(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = sameAsReportStream(file);
    CloseHandle(file);
    return same;
}

bool fileIsReportStream(int fd)
{
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return file != INVALID_HANDLE_VALUE && sameAsReportStream(file);
}

static FileId fileIdOfHandle(HANDLE handle)
{
    FileId id;
    FileIdentity identity;
    if (fileIdentity(handle, identity)) {
        id.device = identity.volume;
        std::memcpy(&id.number, identity.id, sizeof id.number);
        id.known = true;
    }
    return id;
}

FileId fileIdOf(FILE* file, bool)
{
    // A Windows file ID carries a sequence number: a new file never has the
    // ID of a removed one, so nothing needs to be held.
    return fileIdOfHandle(streamHandle(file));
}

void fileCloseRead(FILE* file)
{
    std::fclose(file);
}

bool fileIsRegularAt(const char* path, const FileId& id)
{
    const HANDLE file = fileLookAt(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const FileId found = fileIdOfHandle(file);
    CloseHandle(file);
    return regular && id.known && found.known && found.device == id.device && found.number == id.number;
}

FILE* fileOpenWrite(const char* path)
{
    if (fileIsReportStream(path)) {
        return nullptr;
    }
    // Opened without truncating and checked again on the handle, so a file
    // that became a report stream after the first check is not cut either.
    const int fd = _wopen(pathWide(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE* file = nullptr;
    if (!fileIsReportStream(fd) && (GetFileType(handle) != FILE_TYPE_DISK || _chsize_s(fd, 0) == 0)) {
        file = _fdopen(fd, "wb");
    }
    if (!file) {
        _close(fd);
    }
    return file;
}

void processSetUp() {}
#else
// How long a reader waits for a run that rewrites the file in place: long
// enough for such a run on any ordinary file, short enough that a lock some
// other program keeps forever does not hang the run (it then reads anyway;
// a writer that went on meanwhile is caught by the change time).
constexpr int READ_LOCK_WAIT_MS = 2000;

FILE* fileOpenRead(const char* path)
{
    std::error_code ec;
    if (fs::is_directory(fs::path(path), ec)) {
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    if (file) {
        fileLockWait(fileno(file), LOCK_SH, READ_LOCK_WAIT_MS);  // read anyway once the wait ran out
    }
    return file;
}

bool fileLockWait(int fd, int operation, int waitMs)
{
    for (int waited = 0; flock(fd, operation | LOCK_NB) != 0; waited += 10) {
        if (errno != EWOULDBLOCK) {
            return true;  // a file system without locks: nothing to wait for
        }
        if (waited >= waitMs) {
            return false;
        }
        usleep(10000);
    }
    return true;
}

void fileCloseRead(FILE* file)
{
    // Explicitly: a held descriptor of the same open file would keep it.
    flock(fileno(file), LOCK_UN);
    std::fclose(file);
}

// Whether the locale that the environment chooses writes UTF-8. Where that
// locale is not installed, its name tells (LANG=en_US.UTF-8 on a system
// without it still means a UTF-8 terminal). The process's own locale stays
// "C", so nothing else the program prints changes.
static bool localeIsUtf8()
{
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    } else {
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name && *name) {
                break;
            }
        }
        const char* dot = name ? std::strchr(name, '.') : nullptr;
        utf8 = dot && (strncasecmp(dot, ".UTF-8", 6) == 0 || strncasecmp(dot, ".utf8", 5) == 0);
    }
    setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

StreamKind streamKindOf(FILE* stream)
{
    return isatty(fileno(stream)) && localeIsUtf8() ? StreamKind::Utf8Terminal : StreamKind::Bytes;
}

void consoleWrite(FILE*, const std::string&) {}

void randomBytes(void* bytes, size_t count)
{
    auto* at = static_cast<unsigned char*>(bytes);
#if defined(__linux__)
    while (count > 0) {
        const ssize_t got = getrandom(at, count, 0);
        if (got > 0) {
            at += got, count -= static_cast<size_t>(got);
        } else if (errno != EINTR) {
            break;  // a kernel before getrandom: the device below
        }
    }
#endif
    if (count > 0) {
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && count > 0) {
            const ssize_t got = read(fd, at, count);
            if (got <= 0) {
                break;
            }
            at += got, count -= static_cast<size_t>(got);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    // Without a random source (no getrandom, no /dev/urandom) the time and
    // process number must do: names are still created exclusively, so a
    // guessed one can only make a run fail, never steer it.
    uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(getpid()) << 32);
    for (; count > 0; --count) {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        *at++ = static_cast<unsigned char>(mix >> 56);
    }
}

static bool sameAsReportStream(const struct stat& file)
{
    if (S_ISCHR(file.st_mode)) {
        return false;  // a terminal or /dev/null may well be both
    }
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat reported {};
        if (fstat(stream, &reported) == 0 && reported.st_dev == file.st_dev && reported.st_ino == file.st_ino) {
            return true;
        }
    }
    return false;
}

bool fileIsReportStream(const char* path)
{
    struct stat file {};
    return stat(path, &file) == 0 && sameAsReportStream(file);
}

bool fileIsReportStream(int fd)
{
    struct stat file {};
    return fstat(fd, &file) == 0 && sameAsReportStream(file);
}

FileId fileIdOf(FILE* file, bool hold)
{
    FileId id;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return id;
    }
    id.device = static_cast<uint64_t>(info.st_dev);
    id.number = static_cast<uint64_t>(info.st_ino);
    id.changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
    id.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    id.size = static_cast<uint64_t>(info.st_size);
    id.known = true;
    if (hold) {
        const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            id.known = false;  // an identity that is not held proves nothing
            return id;
        }
        id.held = std::shared_ptr<const int>(new int(fd), [](const int* held) {
            close(*held);
            delete held;
        });
    }
    return id;
}

FILE* fileOpenWrite(const char* path)
{
    if (fileIsReportStream(path)) {
        return nullptr;
    }
    // Opened without O_TRUNC and checked again on the descriptor, so a file
    // that became a report stream after the first check is not cut either.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat opened {};
    FILE* file = nullptr;
    if (fstat(fd, &opened) == 0 && !sameAsReportStream(opened) &&
        (!S_ISREG(opened.st_mode) || ftruncate(fd, 0) == 0)) {
        file = fdopen(fd, "wb");
    }
    if (!file) {
        close(fd);
    }
    return file;
}

bool fileIsRegularAt(const char* path, const FileId& id)
{
    struct stat found {};
    return id.known && stat(path, &found) == 0 && S_ISREG(found.st_mode) &&
           static_cast<uint64_t>(found.st_dev) == id.device && static_cast<uint64_t>(found.st_ino) == id.number;
}

void processSetUp()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // open() takes the lowest free number, which is this one.
            const int fd = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (fd >= 0 && fd != stream) {
                close(fd);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

#if defined(__linux__)
// A freshly allocated buffer costs one page fault per 4 KiB page when the
// data is read into it; for a large data chunk that costs more than reading
// the file. Huge pages (2 MiB) take 512 times fewer faults, so the buffer is
// mapped on a 2 MiB boundary and offered to the kernel for them.
static constexpr size_t HUGE_PAGE = size_t{2} << 20;

uint8_t* largeBufferMap(size_t size, size_t& mappedBytes)
{
    if (size < HUGE_PAGE || size > SIZE_MAX - 2 * HUGE_PAGE) {
        return nullptr;
    }
    const size_t rounded = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    const size_t reserved = rounded + HUGE_PAGE;
    void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    // Keep the 2 MiB-aligned part and give back the slack on both sides.
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (aligned > start) {
        munmap(area, aligned - start);
    }
    const size_t after = start + reserved - (aligned + rounded);
    if (after > 0) {
        munmap(reinterpret_cast<void*>(aligned + rounded), after);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(aligned);
    madvise(bytes, rounded, MADV_HUGEPAGE);  // a hint: without it the buffer still works
    mappedBytes = rounded;
    return bytes;
}

void largeBufferUnmap(uint8_t* bytes, size_t mappedBytes)
{
    munmap(bytes, mappedBytes);
}
#else
uint8_t* largeBufferMap(size_t, size_t&)
{
    return nullptr;
}

void largeBufferUnmap(uint8_t*, size_t) {}
#endif
