/*
 * Builds WAVE files byte by byte, turns expected Japanese texts into the CP932 bytes the program
 * prints, and starts the program under test with its streams captured. The byte helpers nest: le16
 * feeds le32, which feeds the chunk headers that riff and pcmWav wrap. Each capturing run goes
 * through spawn, which forks, redirects descriptors and applies the RunSetup limits and user
 * before exec; runCaptured and sonvexStart call it, and runShell reaches it through runCaptured,
 * while runInTerminal forks on its own around a pseudo-terminal. Which program runs, and which
 * platform checks answer true, follows only from the SONVEX_CMD environment variables, read afresh
 * at each call.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <cctype>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string le16(uint32_t value)
{
    // Only the low 16 bits count, so le16(0x12345) gives the bytes 0x45, 0x23.
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(uint32_t value)
{
    // Low half first: le32(0x00010010) gives 0x10 0x00 0x01 0x00.
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string chunkDeclared(const std::string& id, uint32_t declared, const std::string& payload)
{
    // The declared size is written as given, so tests can make it disagree with the payload's real
    // length.
    return id + le32(declared) + payload;
}

std::string chunk(const std::string& id, const std::string& payload)
{
    std::string bytes = chunkDeclared(id, static_cast<uint32_t>(payload.size()), payload);
    // Chunks stay at even offsets: a 3-byte payload declares 3 but takes 4 bytes, the zero pad
    // byte left out of the size.
    if (payload.size() % 2 != 0) {
        bytes.push_back('\0');
    }
    return bytes;
}

std::string fmtPayload(uint32_t formatTag, uint32_t channels, uint32_t sampleRate, uint32_t byteRate,
                       uint32_t blockAlign, uint32_t bits)
{
    return le16(formatTag) + le16(channels) + le32(sampleRate) + le32(byteRate) + le16(blockAlign) + le16(bits);
}

std::string pcmFmtChunk(uint32_t channels, uint32_t sampleRate, uint32_t bits)
{
    // Bytes per frame by integer division, so 1 channel of 8 bits gives 1 and a byte rate of 8000
    // at 8000 Hz.
    const uint32_t align = channels * bits / 8;
    return chunk("fmt ", fmtPayload(1, channels, sampleRate, align * sampleRate, align, bits));
}

std::string riff(const std::string& chunks)
{
    // The size counts "WAVE" and the chunks but not the first 8 bytes: a format chunk (24 bytes)
    // and 10 data bytes (18) give 46.
    return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

std::string pcmWav(uint32_t channels, uint32_t sampleRate, uint32_t bits, const std::string& data)
{
    return riff(pcmFmtChunk(channels, sampleRate, bits) + chunk("data", data));
}

std::string canonicalHeader(uint32_t channels, uint32_t sampleRate, uint32_t bits, uint32_t dataSize)
{
    // 36 covers "WAVE", the 24-byte format chunk and the 8-byte data header, so for 10 data bytes
    // the size is 46, the same as riff gives for pcmWav with those 10 bytes.
    const uint32_t align = bits / 8 * channels;
    return "RIFF" + le32(dataSize + 36) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(channels) + le32(sampleRate) +
           le32(align * sampleRate) + le16(align) + le16(bits) + "data" + le32(dataSize);
}

std::string patternBytes(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    // uint32_t arithmetic wraps, so a given count and seed give the same bytes on every run and
    // machine.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte of the state is kept; the low bits of such a step repeat over short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string overOneBlock()
{
    // 409601 bytes, the length the tests expect in the report's data line.
    return patternBytes(409600 + 1);
}

std::string convertedOverOneBlock(const std::string& data)
{
    std::string reversed = data;
    // Needs data of at least 409600 bytes; only that first block is reversed, so any later bytes
    // keep their places after it.
    std::reverse(reversed.begin(), reversed.begin() + 409600);
    return canonicalHeader(1, 8000, 8, static_cast<uint32_t>(data.size())) + reversed;
}

bool canEncodeShiftJis()
{
    // A converter is opened only to learn whether one exists, then closed at once.
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    iconv_close(converter);
    return true;
}

std::string sjis(const std::string& utf8)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv cannot convert UTF-8 to CP932");
    }
    std::string in = utf8;
    // CP932 takes at most as many bytes per character as UTF-8 does, so twice the input plus slack
    // always fits and one iconv call converts it all.
    std::string out(in.size() * 2 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // A character with no CP932 form, or malformed UTF-8, ends here with an exception;
    // nameInReport catches it to show '?'.
    if (rc == static_cast<size_t>(-1)) {
        throw std::runtime_error("text has no CP932 form: " + utf8);
    }
    // outLeft is the unused tail, so this trims the buffer to the bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

std::string console(const std::string& utf8)
{
    std::string bytes = sjis(utf8);
    const char* eol = std::getenv("SONVEX_EOL");
    // Any value other than exactly "crlf", or none, keeps bare line feeds.
    if (!eol || std::string(eol) != "crlf") {
        return bytes;
    }
    std::string crlf;
    for (char c : bytes) {
        // CR goes before each LF of the encoded bytes; CP932 never uses 0x0A as a second byte, so
        // only real line feeds match.
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

std::string fmtReport(unsigned formatTag, unsigned channels, unsigned long sampleRate, unsigned long byteRate,
                      unsigned blockAlign, unsigned bits)
{
    std::ostringstream text;
    text << "             データ形式: " << formatTag << " (1 = PCM)\n"
         << "           チャンネル数: " << channels << "\n"
         << "     サンプリング周波数: " << sampleRate << " [Hz]\n"
         << "          バイト数 / 秒: " << byteRate << " [bytes/sec]\n"
         << " バイト数×チャンネル数: " << blockAlign << " [bytes]\n"
         << "    ビット数 / サンプル: " << bits << " [bits/sample]\n";
    return text.str();
}

std::string fileLine(const std::string& name) { return "\nファイル名[" + name + "]\n"; }
std::string fmtLength(long size) { return " \"fmt \"の長さ: " + std::to_string(size) + " [bytes]\n"; }
// Starts with a blank line where fmtLength does not, so fmtLength(16) + dataLength(10) gives the
// two lines as the program prints them.
std::string dataLength(long size) { return "\n \"data\" の長さ: " + std::to_string(size) + " [bytes]\n"; }
std::string chunkLine(const std::string& shownId, long size)
{
    return " \"" + shownId + "\"の長さ: " + std::to_string(size) + " [bytes]\n";
}
std::string timeLine(const std::string& seconds) { return "\n 時間=" + seconds + "\n"; }
std::string doneLine(const std::string& in, const std::string& out)
{
    return "\n[" + in + "] を [" + out + "] へ変換しました.\n";
}
const char* const WRITE_FAILED_TEXTS = "書き込みにに失敗しました.\nwavDataWriteでエラー発生.\n";

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the six X's inside the buffer, which then becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "sonvex-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a scratch folder");
    }
    path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // Owner rights are added back to the top folder first, so one whose write bit was taken away
    // can still be emptied; the error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void fileWrite(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failure to open or to write both throw.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string fileRead(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    // symlink_status counts a dangling link as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

static std::vector<std::string> commandWords()
{
    std::vector<std::string> words;
    const char* command = std::getenv("SONVEX_CMD");
    // A set, non-empty SONVEX_CMD is split on whitespace into words; otherwise the SONVEX_EXE path
    // is the whole command.
    std::istringstream in(command && *command ? command : SONVEX_EXE);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

static bool environmentSays(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

bool testingPosixProgram()
{
    const char* command = std::getenv("SONVEX_CMD");
    // No SONVEX_CMD means the built program itself, a POSIX one; any other command needs
    // SONVEX_CMD_POSIX=1.
    return !command || !*command || environmentSays("SONVEX_CMD_POSIX");
}

bool testingWindowsProgram()
{
    // A SONVEX_CMD with neither marker counts as the Windows build.
    return !testingPosixProgram() && !testingWasiProgram();
}

bool testingWasiProgram()
{
    return environmentSays("SONVEX_CMD_WASI");
}

std::string nameInReport(const std::string& utf8Name)
{
    if (!testingWindowsProgram()) {
        return utf8Name;
    }
    std::string shown;
    for (size_t at = 0; at < utf8Name.size();) {
        const auto lead = static_cast<unsigned char>(utf8Name[at]);
        // Length comes from the UTF-8 lead byte (below 0x80 one, below 0xE0 two, below 0xF0 three,
        // else four), and each character is converted alone so one without a CP932 form becomes a
        // single '?'.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        try {
            shown += sjis(utf8Name.substr(at, length));
        } catch (const std::runtime_error&) {
            shown += '?';
        }
        at += length;
    }
    return shown;
}

bool testingUnderEmulation()
{
    return environmentSays("SONVEX_CMD_EMULATED");
}

// Forks and runs `words` from `cwd` with standard input from /dev/null and
// the given descriptors as standard output and error; -1 leaves it as is.
static pid_t spawn(std::vector<std::string> words, const std::string& cwd, int out, int err,
                   const RunSetup& setup = RunSetup{})
{
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Standard input always comes from /dev/null, so the program never reads the test's own
        // input.
        const int none = open("/dev/null", O_RDONLY);
        // A failed redirect or chdir exits with 127 before exec, which processWait then reports as
        // 127.
        if (none < 0 || dup2(none, 0) < 0 || (out >= 0 && dup2(out, 1) < 0) || (err >= 0 && dup2(err, 2) < 0) ||
            chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        // Signals are left as they are: the program must cope with a
        // file-size limit and a closed pipe on its own.
        const RunLimits& limits = setup.limits;
        // Set in the child only, before exec, so the limits bind the program and not the test
        // runner.
        if (limits.fileSizeBytes) {
            const rlimit limit{limits.fileSizeBytes, limits.fileSizeBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.addressSpaceBytes) {
            const rlimit limit{limits.addressSpaceBytes, limits.addressSpaceBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (setup.asUser >= 0) {
            // Opened while still root, so the other user needs no way to the
            // build folder, only the right to run the program.
            const int program = open(argv[0], O_RDONLY);
            std::vector<gid_t> groups(setup.asGroups.begin(), setup.asGroups.end());
            if (program < 0 || setgroups(groups.size(), groups.data()) != 0 ||
                setresgid(static_cast<gid_t>(setup.asGroup), static_cast<gid_t>(setup.asGroup),
                          static_cast<gid_t>(setup.asGroup)) != 0 ||
                setresuid(static_cast<uid_t>(setup.asUser), static_cast<uid_t>(setup.asUser),
                          static_cast<uid_t>(setup.asUser)) != 0) {
                _exit(127);
            }
            // Runs the descriptor opened before rights were dropped; reaching the next line means
            // it failed.
            fexecve(program, argv.data(), environ);
            _exit(127);
        }
        // execvp searches PATH, so bare words such as "bash" work.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

int processWait(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // EINTR is retried; death by signal N becomes 128 + N, so SIGPIPE (13) gives 141.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `words` with its streams captured in files of a scratch folder.
static RunResult runCaptured(const std::vector<std::string>& words, const std::string& cwd, const RunSetup& setup)
{
    ScratchDir capture;
    // O_CLOEXEC keeps these files out of the program except through the dup2 copies on descriptors
    // 1 and 2, which exec keeps open.
    const int out = open(capture.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = setup.merged ? out : open(capture.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int gonePipe[2] = {-1, -1};
    // The read end is closed at once, so the program's first write to standard output meets a pipe
    // with no reader. If pipe2 fails, gonePipe[1] stays -1 and spawn leaves standard output as
    // inherited.
    if (setup.stdoutReaderGone && pipe2(gonePipe, O_CLOEXEC) == 0) {
        close(gonePipe[0]);
    }
    const pid_t child = spawn(words, cwd, setup.stdoutReaderGone ? gonePipe[1] : out, err, setup);
    // The parent drops its copies before waiting; the child already holds its own.
    if (gonePipe[1] >= 0) {
        close(gonePipe[1]);
    }
    close(out);
    if (err != out) {
        close(err);
    }
    RunResult result;
    result.status = processWait(child);
    // Merged streams share one descriptor and one file offset, which keeps program order.
    if (setup.merged) {
        result.both = fileRead(capture.file("stdout"));
    } else {
        result.out = fileRead(capture.file("stdout"));
        result.err = fileRead(capture.file("stderr"));
    }
    return result;
}

RunResult runSonvex(const std::vector<std::string>& args, const std::string& cwd, const RunSetup& setup)
{
    std::vector<std::string> words = commandWords();
    words.insert(words.end(), args.begin(), args.end());
    return runCaptured(words, cwd, setup);
}

RunResult runCommand(const std::vector<std::string>& words, const std::string& cwd)
{
    return runCaptured(words, cwd, RunSetup{});
}

std::vector<std::string> programCommand()
{
    return commandWords();
}

int sonvexStart(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> words = commandWords();
    words.insert(words.end(), args.begin(), args.end());
    const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The caller must collect the child with processWait, or it stays a zombie.
    const pid_t child = spawn(words, cwd, none, none);
    close(none);
    return child;
}

RunResult runInTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& environment)
{
    std::vector<std::string> words = commandWords();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int master = -1;
    int slave = -1;
    termios exact {};
    cfmakeraw(&exact);  // line feeds arrive as written
    if (openpty(&master, &slave, nullptr, &exact, nullptr) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const pid_t child = fork();
    if (child == 0) {
        // A new session and TIOCSCTTY make the pseudo-terminal the child's controlling terminal,
        // so the program writes to a console.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        close(master);
        for (const auto& setting : environment) {
            // putenv keeps the pointer itself; the strings live in the caller's vector, which the
            // child's copy of memory holds until exec.
            putenv(const_cast<char*>(setting.c_str()));
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's slave copy closed, reads on master fail once every other holder has closed
    // it.
    close(slave);
    std::string received;
    RunResult result;
    bool exited = false;
    // Read until the program has ended and the terminal stays quiet: a
    // helper the program started (Wine's server) may keep it open longer.
    for (int quiet = 0; quiet < 5 || !exited;) {
        pollfd ready{master, POLLIN, 0};
        char buffer[4096];
        // A 100 ms poll timeout or a failed read counts as quiet; after exit, five quiet rounds in
        // a row end the loop.
        const ssize_t got = poll(&ready, 1, 100) > 0 ? read(master, buffer, sizeof buffer) : 0;
        if (got > 0) {
            received.append(buffer, static_cast<size_t>(got));
            quiet = 0;
        } else {
            ++quiet;
        }
        int status = 0;
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (got < 0 && exited) {
            break;  // every end of the terminal closed
        }
    }
    close(master);
    // Control sequences (ESC [ ... letter) and carriage returns are how a
    // console draws, not what it says.
    for (size_t at = 0; at < received.size();) {
        if (received[at] == '\x1b' && at + 1 < received.size() && received[at + 1] == '[') {
            size_t end = at + 2;
            // Skips to the first letter after ESC [, so ESC [ 3 1 m drops whole; a sequence cut
            // off at the end drops what remains.
            while (end < received.size() && !std::isalpha(static_cast<unsigned char>(received[end]))) {
                ++end;
            }
            at = end + 1;
        } else {
            if (received[at] != '\r') {
                result.both += received[at];
            }
            ++at;
        }
    }
    return result;
}

RunResult runShell(const std::string& script, const std::string& cwd)
{
    std::string command;
    for (const auto& word : commandWords()) {
        command += (command.empty() ? "" : " ") + word;
    }
    // The words are joined with spaces into $SONVEX, which scripts leave unquoted so bash splits
    // it again; setenv changes this process's environment, which the forked bash inherits.
    setenv("SONVEX", command.c_str(), 1);
    // bash rather than sh, since scripts use set -o pipefail.
    return runCaptured({"bash", "-c", script}, cwd, RunSetup{});
}

}  // namespace testsupport
