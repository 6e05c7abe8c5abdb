// End-to-end tests of conversions in place and of outputs that name an
// existing file: what the file keeps (owner, mode, ACLs, attributes,
// capabilities, links), what happens when a name changes between the read
// and the write, when another program writes the file, when other runs
// work on it at once, when descriptors run out, and when a run is ended by
// a signal or killed at any system call. The staged timings hold the
// program at a chosen system call with strace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support.h"

using namespace testsupport;

namespace {

const std::string FMT8 = pcmFmtChunk(1, 8000, 8);
const std::string REPORT8 = fmtReport(1, 1, 8000, 8000, 1, 8);
const std::string TEN = "0123456789";

struct stat statOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs a setup command; false (with the command's own message in the log)
// where it cannot be done here, for a skip with the reason.
bool setUp(const std::string& command)
{
    return std::system((command + " 2>&1").c_str()) == 0;
}

std::string attributeOf(const std::string& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t length = getxattr(path.c_str(), name, value.data(), value.size());
    return length < 0 ? "(none)" : value.substr(0, static_cast<size_t>(length));
}

// The file the in-place tests convert: one frame more than a block.
struct InPlaceFile {
    std::string original = pcmWav(1, 8000, 8, overOneBlock());
    std::string converted = convertedOverOneBlock(overOneBlock());
};

// The texts of a run of that file refused at the output.
std::string refusedTexts(const std::string& output)
{
    return console(fmtLength(16) + dataLength(409601) + output + " をオープンできません.\n");
}

// The texts of a run of that file refused because another program wrote
// it, or saved another file at its name, after it was read.
std::string changedTexts(const std::string& output)
{
    return console(fmtLength(16) + dataLength(409601) + output +
                   " は読み込んだ後にほかのプログラムが変更したので, 書き換えませんでした.\n");
}

TEST(SameFile, InputIsReplacedByTheConvertedFile)
{
    if (testingWasiProgram()) {
        GTEST_SKIP() << NO_IN_PLACE;
    }
    ScratchDir dir;
    const std::string data = patternBytes(409600 + 7);
    fileWrite(dir.file("in.wav"), riff(FMT8 + chunk("LIST", "abcd") + chunk("data", data)));
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(fileLine("in.wav") + REPORT8 + chunkLine("LIST", 4) + timeLine("51.201") +
                               doneLine("in.wav", "in.wav")));
    EXPECT_EQ(fileRead(dir.file("in.wav")), convertedOverOneBlock(data));
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

TEST(SameFile, ThroughASymbolicLinkKeepsTheLinkAndPermissions)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "symbolic links need a POSIX file system";
    }
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, "0123456789"));
    chmod(dir.file("in.wav").c_str(), 0640);
    std::filesystem::create_symlink("in.wav", dir.file("link.wav"));
    const RunResult run = runSonvex({"in.wav", "link.wav"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
    EXPECT_EQ(fileRead(dir.file("in.wav")), canonicalHeader(1, 8000, 8, 10) + "0123456789");
    struct stat info {};
    ASSERT_EQ(stat(dir.file("in.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "link.wav"}));
}

TEST(SameFile, FailedWriteLeavesInputByteIdenticalAndNoTemporaryFile)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "resource limits are set through POSIX";
    }
    ScratchDir dir;
    const std::string input = riff(FMT8 + chunk("LIST", "abcd") + chunk("data", patternBytes(30000)));
    fileWrite(dir.file("in.wav"), input);
    RunSetup limited;
    limited.limits.fileSizeBytes = 20000;
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path, limited);
    EXPECT_EQ(run.status, FAILED);
    const std::string writeFailed = console(fmtLength(16) + dataLength(30000) + WRITE_FAILED_TEXTS);
    // Under an emulator that hides the file flags the file is rewritten, and
    // its backup is what the limit stops, before anything is written.
    const std::string backupRefused = console(fmtLength(16) + dataLength(30000) + "in.wav をオープンできません.\n");
    EXPECT_TRUE(run.err == writeFailed || (testingUnderEmulation() && run.err == backupRefused)) << run.err;
    EXPECT_EQ(fileRead(dir.file("in.wav")), input);
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

TEST(SameFile, FolderWithoutWritePermissionLeavesInputAsItWas)
{
    if (!testingPosixProgram() || geteuid() == 0) {
        GTEST_SKIP() << "needs POSIX permissions that apply (not root)";
    }
    ScratchDir dir;
    const std::string input = pcmWav(1, 8000, 8, "0123456789");
    fileWrite(dir.file("in.wav"), input);
    chmod(dir.path.c_str(), 0500);
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(10) + "in.wav をオープンできません.\n"));
    EXPECT_EQ(fileRead(dir.file("in.wav")), input);
}

TEST(Runs, AsRootKeepsModeOwnerAndGroup)
{
    if (!testingPosixProgram() || geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another owner needs root on a POSIX system";
    }
    const mode_t modes[] = {0640, 0604, 0600, 02750};
    for (const mode_t mode : modes) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, TEN));
        ASSERT_EQ(chown(dir.file("in.wav").c_str(), 1234, 2345), 0);
        ASSERT_EQ(chmod(dir.file("in.wav").c_str(), mode), 0);
        const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
        EXPECT_EQ(run.status, 0) << std::oct << mode;
        const struct stat after = statOf(dir.file("in.wav"));
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 2345u);
        EXPECT_EQ(fileRead(dir.file("in.wav")), canonicalHeader(1, 8000, 8, 10) + TEN);
    }
}

// Run by CI as an unprivileged user with a supplementary group.
TEST(Runs, AsUserKeepsModeAndAGroupTheUserBelongsTo)
{
    if (!testingPosixProgram() || geteuid() == 0) {
        GTEST_SKIP() << "needs an unprivileged user on a POSIX system";
    }
    gid_t groups[64];
    const int count = getgroups(64, groups);
    gid_t other = getegid();
    for (int i = 0; i < count; ++i) {
        if (groups[i] != getegid()) {
            other = groups[i];
        }
    }
    const mode_t modes[] = {0640, 0604, 0600};
    for (const mode_t mode : modes) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, TEN));
        ASSERT_EQ(chown(dir.file("in.wav").c_str(), static_cast<uid_t>(-1), other), 0);
        ASSERT_EQ(chmod(dir.file("in.wav").c_str(), mode), 0);
        EXPECT_EQ(runSonvex({"in.wav", "in.wav"}, dir.path).status, 0);
        const struct stat after = statOf(dir.file("in.wav"));
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(after.st_uid, geteuid());
        EXPECT_EQ(after.st_gid, other);
    }
    if (other == getegid()) {
        GTEST_SKIP() << "modes checked; no supplementary group to show the group is kept";
    }
}

TEST(Runs, NameOf254BytesConverts)
{
    if (testingWasiProgram()) {
        GTEST_SKIP() << NO_IN_PLACE;
    }
    ScratchDir dir;
    const std::string name = std::string(250, 'n') + ".wav";
    fileWrite(dir.file(name), pcmWav(1, 8000, 8, TEN));
    const RunResult run = runSonvex({name, name}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(fileLine(name) + REPORT8 + timeLine("0.001") + doneLine(name, name)));
    EXPECT_EQ(fileRead(dir.file(name)), canonicalHeader(1, 8000, 8, 10) + TEN);
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{name});
}

// Killed at moments spread over a run: before, while and after the result
// is written and synced. The input is always whole, old or new, and alone,
// and a run that did not end with status 0 left it as it was.
TEST(Runs, KilledRunLeavesTheInputWholeAndNoOtherFile)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "signals are sent through POSIX";
    }
    const std::string data = patternBytes(32u << 20);  // 16-bit stereo, many blocks
    const std::string original = riff(pcmFmtChunk(2, 44100, 16) + chunk("data", data));
    ScratchDir reference;
    fileWrite(reference.file("in.wav"), original);
    ASSERT_EQ(runSonvex({"in.wav", "converted.wav"}, reference.path).status, 0);
    const std::string converted = fileRead(reference.file("converted.wav"));

    for (const int signalNumber : {SIGTERM, SIGKILL}) {
        for (const int delayMs : {0, 2, 10, 30, 60, 120, 250, 500}) {
            ScratchDir dir;
            fileWrite(dir.file("in.wav"), original);
            const int pid = sonvexStart({"in.wav", "in.wav"}, dir.path);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            kill(pid, signalNumber);
            const int status = processWait(pid);
            const std::string after = fileRead(dir.file("in.wav"));
            const std::string when = "signal " + std::to_string(signalNumber) + " after " + std::to_string(delayMs) +
                                     " ms, status " + std::to_string(status);
            // Only SIGKILL can leave a rewrite's backup (under an emulator
            // that hides the file flags, the file is rewritten), or the new
            // file in the moment before it is moved over the old one.
            std::vector<std::string> names = {"in.wav"};
            for (const auto& entry : folderEntries(dir.path)) {
                if (entry != "in.wav") {
                    EXPECT_EQ(signalNumber, SIGKILL) << entry << ", " << when;
                    EXPECT_TRUE(fileRead(dir.file(entry)) == (entry == "in.wav.sonvex-backup" ? original : converted))
                        << entry << ", " << when;
                    names.push_back(entry);
                }
            }
            if (names.size() == 1) {
                EXPECT_TRUE(after == original || after == converted) << when;
            }
            if (status == 0) {
                EXPECT_TRUE(after == converted) << when;
            } else if (signalNumber != SIGKILL) {  // SIGKILL may come after the result is in place
                EXPECT_TRUE(after == original) << when;
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(folderEntries(dir.path), names) << when;
        }
    }
}




// ACLs and user attributes stay exactly as they were, and the mode with
// them; nothing is gained from the folder's default ACL.
TEST(Faithful, AclsAndAttributesComeBackAsTheyWere)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "POSIX ACLs and extended attributes";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("acl.wav"), wav.original);
    fileWrite(dir.file("plain.wav"), wav.original);
    chmod(dir.file("plain.wav").c_str(), 0640);
    if (!setUp("setfacl -m user:nobody:rw-,group::--- " + dir.file("acl.wav") + " && setfattr -n user.comment -v "
               "'録音 1' " + dir.file("acl.wav") + " && setfacl -d -m user:nobody:r-- " + dir.path)) {
        GTEST_SKIP() << "needs setfacl and setfattr (acl, attr) and a file system with ACLs and user attributes";
    }
    for (const char* name : {"acl.wav", "plain.wav"}) {
        const std::string path = dir.file(name);
        const std::string acl = attributeOf(path, "system.posix_acl_access");
        const std::string comment = attributeOf(path, "user.comment");
        const mode_t mode = statOf(path).st_mode & 07777;
        const RunResult run = runSonvex({name, name}, dir.path);
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(fileRead(path), wav.converted) << name;
        EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), acl) << name;
        EXPECT_EQ(attributeOf(path, "user.comment"), comment) << name;
        EXPECT_EQ(statOf(path).st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(attributeOf(dir.file("plain.wav"), "system.posix_acl_access"), "(none)");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"acl.wav", "plain.wav"}));
}

// Every name of a file with several links sees the result, whichever name
// was converted, spelled in whatever way.
TEST(Faithful, EveryLinkOfTheFileSeesTheResult)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "hard links are made through POSIX";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("a.wav"), wav.original);
    ASSERT_EQ(link(dir.file("a.wav").c_str(), dir.file("b.wav").c_str()), 0);
    const ino_t inode = statOf(dir.file("a.wav")).st_ino;
    const RunResult run = runSonvex({"a.wav", "./a.wav"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileRead(dir.file("a.wav")), wav.converted);
    EXPECT_EQ(fileRead(dir.file("b.wav")), wav.converted);
    EXPECT_EQ(statOf(dir.file("b.wav")).st_ino, inode);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// A single file bind-mounted onto its name, as a container's -v file:file.
TEST(Faithful, BindMountedFileConvertsInPlace)
{
    if (!testingPosixProgram() || geteuid() != 0) {
        GTEST_SKIP() << "needs root to bind-mount a file";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("source.wav"), wav.original);
    fileWrite(dir.file("mounted.wav"), "");
    if (!setUp("mount --bind " + dir.file("source.wav") + " " + dir.file("mounted.wav"))) {
        GTEST_SKIP() << "cannot bind-mount here";
    }
    const RunResult run = runSonvex({"mounted.wav", "mounted.wav"}, dir.path);
    setUp("umount " + dir.file("mounted.wav"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileRead(dir.file("source.wav")), wav.converted);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"mounted.wav", "source.wav"}));
}

struct FlagCase {
    const char* name;
    const char* flag;    // chattr's letter
    bool onFolder;       // on the folder rather than the file
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class ProtectedByFlag : public ::testing::TestWithParam<FlagCase> {};

// Where a temporary or a backup could not be removed again, or the file not
// rewritten, the run refuses before it creates anything.
TEST_P(ProtectedByFlag, IsRefusedBeforeAnythingIsCreated)
{
    const FlagCase& c = GetParam();
    if (!testingPosixProgram() || geteuid() != 0) {
        GTEST_SKIP() << "append-only and immutable flags need root on a POSIX system";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    const std::string target = c.onFolder ? dir.path : dir.file("in.wav");
    if (!setUp(std::string("chattr +") + c.flag + " " + target)) {
        GTEST_SKIP() << "the file system has no such flags (chattr failed)";
    }
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    setUp(std::string("chattr -") + c.flag + " " + target);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601) + "in.wav をオープンできません.\n"));
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.original);
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(Flags, ProtectedByFlag,
                         ::testing::Values(FlagCase{"append_only_folder", "a", true},
                                           FlagCase{"immutable_folder", "i", true},
                                           FlagCase{"append_only_file", "a", false},
                                           FlagCase{"immutable_file", "i", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// In a folder deeper than the system's limit for a whole path, in place
// works as a new output does (both reached by a relative name).
TEST(Faithful, FolderDeeperThanThePathLimitConvertsInPlace)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "a POSIX path limit";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    fileWrite(dir.file("expected.wav"), wav.converted);
    const RunResult run = runShell("top=$PWD; for i in $(seq 20); do d=$(printf 'd%.0s' $(seq 250)); "
                                   "mkdir $d && cd $d || exit 9; done; "
                                   "[ ${#PWD} -gt 4096 ] || exit 8; cat \"$top/in.wav\" > a.wav; "
                                   "$SONVEX a.wav a.wav >/dev/null 2>&1 || exit 7; cmp -s a.wav \"$top/expected.wav\" || exit 6; "
                                   "$SONVEX a.wav new.wav >/dev/null 2>&1 || exit 5; ls -A | tr '\\n' ' '",
                                   dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a.wav new.wav ");
    setUp("rm -rf " + dir.file("d*"));
}

// The input named by another spelling of the same file is still found to
// be the input and replaced as a whole (a new file takes the name); a
// symbolic link stays a link to the converted file. Named through the
// link, the file is rewritten where it is: the run never reads a link to
// find the file's own folder.
TEST(Faithful, AnotherSpellingOfTheInputIsReplacedAsAWhole)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "file numbers and links through POSIX";
    }
    const InPlaceFile wav;
    struct Spelling {
        std::string in;
        std::string out;
    };
    for (const Spelling& s : {Spelling{"in.wav", "./in.wav"}, Spelling{"./in.wav", "sub/../in.wav"},
                              Spelling{"in.wav", "link.wav"}, Spelling{"link.wav", "in.wav"}}) {
        ScratchDir dir;
        std::filesystem::create_directory(dir.file("sub"));
        fileWrite(dir.file("in.wav"), wav.original);
        std::filesystem::create_symlink("in.wav", dir.file("link.wav"));
        const ino_t before = statOf(dir.file("in.wav")).st_ino;
        const RunResult run = runSonvex({s.in, s.out}, dir.path);
        EXPECT_EQ(run.status, 0) << s.in << " " << s.out;
        EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted) << s.in << " " << s.out;
        if (!testingUnderEmulation() && s.out != "link.wav") {  // an emulator hides the file flags: rewritten
            EXPECT_NE(statOf(dir.file("in.wav")).st_ino, before) << s.in << " " << s.out << ": not renamed over";
        }
        if (s.out == "link.wav") {
            EXPECT_EQ(statOf(dir.file("in.wav")).st_ino, before) << s.in << " " << s.out << ": not rewritten";
        }
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
        EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "link.wav", "sub"}));
    }
}


// Whether the program under test can be held at a system call by strace:
// it runs natively here (not under an emulator or Wine) and strace is there.
bool canHoldUp()
{
    return testingPosixProgram() && !testingUnderEmulation() && std::system("strace -V >/dev/null 2>&1") == 0;
}

// A shell script that runs the program under test with `args`, held up for
// two seconds by strace on entering its `nth` system call `call` (counting
// only calls on `path`, where given); runs `meanwhile` in the folder once
// the program is held, then prints the program's exit status. The program's
// streams go to $T/out and $T/err, outside the folder under test; strace's
// own remarks are taken out of the errors. LeakSanitizer cannot work
// under strace, so a sanitized build runs without it here. `set -m`
// keeps SIGINT and SIGQUIT deliverable to a job in the background.
std::string heldUpScript(const std::string& args, const std::string& path, const std::string& call, int nth,
                         const std::string& meanwhile)
{
    const std::string only = path.empty() ? "" : " -P " + path;
    const std::string n = std::to_string(nth);
    return "set -m; exec 3>&2 2>/dev/null; T=$(mktemp -d); ASAN_OPTIONS=detect_leaks=0 strace -qq -o $T/trace" + only + " -e trace=" + call +
           " -e inject=" + call + ":delay_enter=2000000:when=" + n + " $SONVEX " + args + " >$T/out 2>$T/err & " +
           "pid=$!; for i in $(seq 1000); do c=$(grep -c '^" + call + "(' $T/trace); [ \"${c:-0}\" -ge " + n +
           " ] && break; sleep 0.01; done; " + meanwhile + "; wait $pid; status=$?; grep -av '^strace: ' $T/err >&3; " +
           "echo $status; rm -rf $T";
}

struct StagedCase {
    const char* name;
    const char* args;       // the run's arguments
    const char* path;       // strace counts only calls on this file ("" for all)
    const char* call;       // the system call the run is held at
    int nth;
    const char* meanwhile;  // what another user or program does meanwhile
    const char* output;     // the output as the refusal names it
    std::vector<std::pair<std::string, std::string>> after;  // every file of the folder and its content ("=" : the original)
    bool hardLinked;        // in.wav has a second link, link.wav (the rewrite route)
    bool changed = false;   // refused as a file written meanwhile, not as a name that cannot be opened
};

void PrintTo(const StagedCase& c, std::ostream* os) { *os << c.name; }

class NameChanged : public ::testing::TestWithParam<StagedCase> {};

// Between the read and the write, another member of a shared folder swaps
// the name, removes it, puts a FIFO or a link there, or another program
// writes the file. The run refuses with the open-failure text, writes
// nothing anywhere and leaves nothing behind; the other files keep what
// their owners put there.
TEST_P(NameChanged, BetweenTheReadAndTheWriteIsRefused)
{
    const StagedCase& c = GetParam();
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    fileWrite(dir.file("old.wav"), "old");
    if (c.hardLinked) {
        ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
    }
    const RunResult run = runShell(heldUpScript(c.args, c.path, c.call, c.nth, c.meanwhile), dir.path);
    EXPECT_EQ(run.out, std::to_string(FAILED) + "\n");
    EXPECT_EQ(run.err, c.changed ? changedTexts(c.output) : refusedTexts(c.output));
    std::vector<std::string> names;
    for (const auto& [name, content] : c.after) {
        names.push_back(name);
        if (content != "(fifo)") {
            EXPECT_EQ(fileRead(dir.file(name)), content == "=" ? wav.original : content) << name;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folderEntries(dir.path), names);
}

INSTANTIATE_TEST_SUITE_P(
    Staged, NameChanged,
    ::testing::Values(
        StagedCase{"in_place_swapped_for_anothers_file", "in.wav in.wav", "in.wav", "openat", 2,
                   "mv in.wav moved.wav && printf mine > in.wav", "in.wav",
                   {{"in.wav", "mine"}, {"moved.wav", "="}, {"old.wav", "old"}}, false},
        StagedCase{"in_place_removed", "in.wav in.wav", "in.wav", "openat", 2, "mv in.wav moved.wav", "in.wav",
                   {{"moved.wav", "="}, {"old.wav", "old"}}, false},
        StagedCase{"in_place_replaced_by_a_fifo", "in.wav in.wav", "in.wav", "openat", 2,
                   "mv in.wav moved.wav && mkfifo in.wav", "in.wav",
                   {{"in.wav", "(fifo)"}, {"moved.wav", "="}, {"old.wav", "old"}}, false},
        StagedCase{"in_place_replaced_by_a_link_elsewhere", "in.wav in.wav", "in.wav", "openat", 2,
                   "mv in.wav moved.wav && ln -s old.wav in.wav", "in.wav",
                   {{"in.wav", "old"}, {"moved.wav", "="}, {"old.wav", "old"}}, false},
        StagedCase{"in_place_written_by_another_program", "in.wav in.wav", "in.wav", "openat", 2,
                   "printf more >> in.wav", "in.wav",
                   {{"in.wav", InPlaceFile().original + "more"}, {"old.wav", "old"}}, false, true},
        StagedCase{"rewrite_written_by_another_program", "in.wav in.wav", "in.wav", "openat", 2,
                   "printf more >> in.wav", "in.wav",
                   {{"in.wav", InPlaceFile().original + "more"}, {"link.wav", InPlaceFile().original + "more"},
                    {"old.wav", "old"}},
                   true, true},
        StagedCase{"new_output_name_taken", "in.wav new.wav", "", "linkat", 1, "printf mine > new.wav", "new.wav",
                   {{"in.wav", "="}, {"new.wav", "mine"}, {"old.wav", "old"}}, false},
        StagedCase{"existing_output_swapped", "in.wav old.wav", "old.wav", "openat", 1,
                   "mv old.wav moved.wav && printf mine > old.wav", "old.wav",
                   {{"in.wav", "="}, {"moved.wav", "old"}, {"old.wav", "mine"}}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// With few descriptors the identity of the input cannot be held: in place
// is then refused, and the file is never cut and written where it stands.
// Whatever the limit, the run converts the whole file or leaves it as it was
// (with fewer still, the input cannot even be opened).
TEST(Runs, DescriptorLimitNeverCutsTheFile)
{
    if (!testingPosixProgram() || testingUnderEmulation()) {
        GTEST_SKIP() << "descriptor limits of a native POSIX program";
    }
    const InPlaceFile wav;
    bool refusalSeen = false;
    for (int limit = 4; limit <= 10; ++limit) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), wav.original);
        const RunResult run = runShell("ulimit -n " + std::to_string(limit) + "; $SONVEX in.wav in.wav", dir.path);
        if (run.status == 127) {
            continue;  // too few even to load the program (the test's own descriptors count too)
        }
        const std::string after = fileRead(dir.file("in.wav"));
        EXPECT_EQ(after, run.status == 0 ? wav.converted : wav.original) << "limit " << limit;
        EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"}) << "limit " << limit;
        if (run.status == FAILED && run.err != console(" in.wavをオープンできません.\n")) {
            EXPECT_EQ(run.err, refusedTexts("in.wav")) << "limit " << limit;
            refusalSeen = true;
        }
    }
    EXPECT_TRUE(refusalSeen) << "no limit was low enough to refuse";
}

// Eight runs on one file at once, plainly and through a second link (the
// rewrite route): they take turns, every one of them converts, and an even
// number of conversions gives the original back, with nothing beside it.
TEST(Runs, EightRunsAtOnceEachConvertInTurn)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "runs started together through POSIX";
    }
    const std::string original = pcmWav(2, 44100, 16, patternBytes(4u << 20));
    for (const bool linked : {false, true}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), original);
        std::vector<std::string> names = {"in.wav"};
        if (linked) {
            ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
            names.push_back("link.wav");
        }
        std::vector<int> runs;
        for (int i = 0; i < 8; ++i) {
            runs.push_back(sonvexStart({"in.wav", "in.wav"}, dir.path));
        }
        for (const int pid : runs) {
            EXPECT_EQ(processWait(pid), 0) << (linked ? "linked" : "plain");
        }
        for (const auto& name : names) {
            EXPECT_TRUE(fileRead(dir.file(name)) == original) << name << (linked ? ", linked" : "");
        }
        EXPECT_EQ(folderEntries(dir.path), names);
    }
}

// A run that reads a file while another run rewrites it waits for that run
// and then reads the whole converted file, never a half-written one.
TEST(Runs, ReaderWaitsForARewrite)
{
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
    const RunResult run = runShell(heldUpScript("in.wav in.wav", "in.wav", "write", 1,
                                                "$SONVEX link.wav copy.wav >/dev/null 2>&1; echo reader $?"),
                                   dir.path);
    EXPECT_EQ(run.out, "reader 0\n0\n");
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
    // The conversion of the converted file: the original samples back.
    EXPECT_EQ(fileRead(dir.file("copy.wav")), canonicalHeader(1, 8000, 8, 409601) + overOneBlock());
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"copy.wav", "in.wav", "link.wav"}));
}

struct SignalCase {
    const char* name;
    const char* signal;  // as kill -s takes it
    int number;
    const char* phase;   // rename, rewrite, or lock_wait
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// A signal that asks a run to end, while it writes the result (either
// route) or while it waits for another run's lock: the run ends by that
// signal, and the file is as it was, with nothing beside it. A user who
// retries such a run converts the file once.
TEST_P(EndingSignal, EndsTheRunWithTheFileAsItWas)
{
    const SignalCase& c = GetParam();
    if (!canHoldUp() || std::system("flock -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs strace, flock and the native program to hold a run";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    std::vector<std::string> names = {"in.wav"};
    const std::string phase = c.phase;
    const std::string send = std::string("kill -s ") + c.signal + " $(pgrep -P $pid)";
    std::string script;
    if (phase == "lock_wait") {
        script = "set -m; flock -x in.wav sleep 5 & holder=$!; sleep 0.3; $SONVEX in.wav in.wav >/dev/null 2>&1 & "
                 "pid=$!; sleep 0.5; kill -s " + std::string(c.signal) + " $pid; wait $pid; echo $?; "
                 "kill $holder; wait $holder";
    } else if (phase == "rewrite") {
        ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
        names.push_back("link.wav");
        script = heldUpScript("in.wav in.wav", "in.wav", "write", 1, send);
    } else {
        script = heldUpScript("in.wav in.wav", "", "fsync", 1, send);
    }
    const RunResult run = runShell(script, dir.path);
    EXPECT_EQ(run.out, std::to_string(128 + c.number) + "\n") << run.err;
    for (const auto& name : names) {
        EXPECT_EQ(fileRead(dir.file(name)), wav.original) << name;
    }
    EXPECT_EQ(folderEntries(dir.path), names);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"hup_while_renaming", "HUP", SIGHUP, "rename"},
                                           SignalCase{"int_while_renaming", "INT", SIGINT, "rename"},
                                           SignalCase{"term_while_renaming", "TERM", SIGTERM, "rename"},
                                           SignalCase{"hup_while_rewriting", "HUP", SIGHUP, "rewrite"},
                                           SignalCase{"int_while_rewriting", "INT", SIGINT, "rewrite"},
                                           SignalCase{"term_while_rewriting", "TERM", SIGTERM, "rewrite"},
                                           SignalCase{"hup_while_waiting_for_a_lock", "HUP", SIGHUP, "lock_wait"},
                                           SignalCase{"int_while_waiting_for_a_lock", "INT", SIGINT, "lock_wait"},
                                           SignalCase{"term_while_waiting_for_a_lock", "TERM", SIGTERM, "lock_wait"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A backup left by a run that was killed outright holds the original; until
// someone restores or removes it, no run replaces the file, and the
// refusal names the backup.
TEST(Runs, FileWithABackupBesideItIsRefused)
{
    if (testingWasiProgram()) {
        GTEST_SKIP() << NO_IN_PLACE;
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.converted);
    fileWrite(dir.file("in.wav.sonvex-backup"), wav.original);
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601) +
                               "in.wav のバックアップ in.wav.sonvex-backup が残っているので, 変換をやめました.\n"));
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
    EXPECT_EQ(fileRead(dir.file("in.wav.sonvex-backup")), wav.original);
}

class KillSweep : public ::testing::TestWithParam<bool> {};

// SIGKILL at each system call of a run in place, by the rename route and by
// the rewrite route (a second link; the backup is copied inside the kernel).
// After each, the file is the whole original or the whole result, or, on
// the rewrite route, a backup holding the whole original is beside it and
// a later run refuses the file naming it. Nothing else is left but, for
// the moment between naming the finished new file and moving it over the
// old one, that new file, whole.
//
// strace counts the calls of each kind apart (when=3 with inject=all kills
// at the first kind called a third time), so each point of the run is named
// by its call and how many of that kind came before it, read off an
// undisturbed run on the same route.
TEST_P(KillSweep, LeavesTheFileWholeOrAWholeBackup)
{
    const bool rewrite = GetParam();
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to kill a run at a system call";
    }
    const std::string original = pcmWav(1, 8000, 8, patternBytes(300000));
    ScratchDir reference;
    fileWrite(reference.file("in.wav"), original);
    ASSERT_EQ(runSonvex({"in.wav", "converted.wav"}, reference.path).status, 0);
    const std::string converted = fileRead(reference.file("converted.wav"));
    if (rewrite) {
        ASSERT_EQ(link(reference.file("in.wav").c_str(), reference.file("link.wav").c_str()), 0);
    }
    const RunResult traced = runShell("ASAN_OPTIONS=detect_leaks=0 strace -qq -o calls $SONVEX in.wav in.wav >/dev/null 2>&1; "
                                      "sed -n 's/^\\([a-z0-9_]*\\)(.*/\\1/p' calls",
                                      reference.path);
    std::vector<std::pair<std::string, int>> points;  // each call, with how many of its kind came before
    std::map<std::string, int> calledSoFar;
    std::istringstream calls(traced.out);
    for (std::string call; std::getline(calls, call);) {
        points.emplace_back(call, ++calledSoFar[call]);
    }
    ASSERT_GT(points.size(), 50u) << traced.out << traced.err;
    bool backupSeen = false;
    for (const auto& [call, nth] : points) {
        const std::string point = call + " #" + std::to_string(nth);
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), original);
        std::vector<std::string> names = {"in.wav"};
        if (rewrite) {
            ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
            names.push_back("link.wav");
        }
        runShell("ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e inject=" + call +
                     ":signal=KILL:when=" + std::to_string(nth) + " $SONVEX in.wav in.wav >/dev/null 2>&1",
                 dir.path);
        const std::string after = fileRead(dir.file("in.wav"));
        const bool backupLeft = fileExists(dir.file("in.wav.sonvex-backup"));
        if (backupLeft) {
            names.push_back("in.wav.sonvex-backup");
            EXPECT_EQ(fileRead(dir.file("in.wav.sonvex-backup")), original) << "killed at " << point;
            if (!backupSeen) {
                backupSeen = true;
                const RunResult again = runSonvex({"in.wav", "in.wav"}, dir.path);
                EXPECT_EQ(again.status, FAILED);
                EXPECT_NE(again.err.find(sjis("in.wav のバックアップ in.wav.sonvex-backup が残っているので, 変換をやめました.\n")),
                          std::string::npos);
            }
        } else {
            EXPECT_TRUE(after == original || after == converted) << "killed at " << point;
        }
        // Only in the two calls that give the finished new file a name and
        // move it over the old one can a kill leave it beside: whole.
        for (const auto& entry : folderEntries(dir.path)) {
            if (entry.rfind(".sonvex-", 0) == 0 && entry.size() > 4 && entry.substr(entry.size() - 4) == ".tmp") {
                EXPECT_EQ(fileRead(dir.file(entry)), converted) << "killed at " << point;
                names.push_back(entry);
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folderEntries(dir.path), names) << "killed at " << point;
    }
    EXPECT_EQ(backupSeen, rewrite) << "a backup is made on the rewrite route only";
}

INSTANTIATE_TEST_SUITE_P(Routes, KillSweep, ::testing::Values(false, true),
                         [](const auto& test) { return std::string(test.param ? "rewrite" : "rename"); });

// A file capability (security.capability) survives, though writing strips it.
TEST(Faithful, FileCapabilityIsKept)
{
    if (!testingPosixProgram() || geteuid() != 0) {
        GTEST_SKIP() << "setting a file capability needs root on a POSIX system";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    // Version 2, effective, permitted: CAP_NET_RAW.
    const std::string capability("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    if (setxattr(dir.file("in.wav").c_str(), "security.capability", capability.data(), capability.size(), 0) != 0) {
        GTEST_SKIP() << "the file system takes no file capabilities";
    }
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
    EXPECT_EQ(attributeOf(dir.file("in.wav"), "security.capability"), capability);
}

struct TeammateCase {
    const char* name;
    mode_t mode;     // of the owner's file, group-writable
    bool converted;  // else refused before anything is written
};

void PrintTo(const TeammateCase& c, std::ostream* os) { *os << c.name; }

class TeammatesFile : public ::testing::TestWithParam<TeammateCase> {};

// In a shared folder, a member of the file's group converts a teammate's
// file in place: it keeps its owner, group and mode. A set-ID file is
// refused before anything is written, as the teammate could not give it
// back the set-ID bits that writing strips.
TEST_P(TeammatesFile, KeepsItsOwnerOrIsRefusedUntouched)
{
    const TeammateCase& c = GetParam();
    if (!testingPosixProgram() || testingUnderEmulation() || geteuid() != 0) {
        GTEST_SKIP() << "needs root to stage two users on a POSIX system";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    ASSERT_EQ(chown(dir.path.c_str(), 0, 100), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 02775), 0);
    fileWrite(dir.file("alice.wav"), wav.original);
    ASSERT_EQ(chown(dir.file("alice.wav").c_str(), 1234, 100), 0);
    ASSERT_EQ(chmod(dir.file("alice.wav").c_str(), c.mode), 0);
    RunSetup bob;
    bob.asUser = 65534;
    bob.asGroup = 65534;
    bob.asGroups = {100};
    const RunResult run = runSonvex({"alice.wav", "alice.wav"}, dir.path, bob);
    if (c.converted) {
        EXPECT_EQ(run.status, 0) << run.err;
    } else {
        EXPECT_EQ(run.status, FAILED);
        EXPECT_EQ(run.err, refusedTexts("alice.wav"));
    }
    EXPECT_EQ(fileRead(dir.file("alice.wav")), c.converted ? wav.converted : wav.original);
    const struct stat after = statOf(dir.file("alice.wav"));
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 100u);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"alice.wav"});
}

INSTANTIATE_TEST_SUITE_P(Modes, TeammatesFile,
                         ::testing::Values(TeammateCase{"plain", 0664, true},
                                           TeammateCase{"set_id", 06775, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file system of its own kind, made in an image file and loop-mounted
// for one test; `mounted` false (with the reason) where this machine cannot.
struct LoopFileSystem {
    LoopFileSystem(const std::string& kind, const std::string& size)
    {
        if (!testingPosixProgram() || geteuid() != 0) {
            reason = "needs root on a POSIX system to mount a file system";
            return;
        }
        const std::string image = scratch.file("image");
        mountPoint = scratch.file("mnt");
        mounted = setUp("truncate -s " + size + " " + image + " && mkfs." + kind + " -q -f " + image +
                        " >/dev/null && mkdir " + mountPoint + " && mount -o loop " + image + " " + mountPoint);
        reason = "cannot make and loop-mount " + kind + " here (mkfs." + kind + ", loop devices)";
    }
    ~LoopFileSystem()
    {
        if (mounted) {
            setUp("umount " + mountPoint);
        }
    }
    LoopFileSystem(const LoopFileSystem&) = delete;
    LoopFileSystem& operator=(const LoopFileSystem&) = delete;
    std::string file(const std::string& name) const { return mountPoint + "/" + name; }

    ScratchDir scratch;
    std::string mountPoint;
    bool mounted = false;
    std::string reason;
};

std::string commandOutput(const std::string& command)
{
    const RunResult run = runCommand({"sh", "-c", command}, "/");
    return run.out;
}

// btrfs: no copy on write (+C) and no compression (+m), which only take on
// an empty file, come back with the converted file.
TEST(FileSystems, BtrfsFlagsAreKept)
{
    LoopFileSystem fs("btrfs", "200M");
    if (!fs.mounted) {
        GTEST_SKIP() << fs.reason;
    }
    const InPlaceFile wav;
    for (const char* flag : {"C", "m"}) {
        const std::string path = fs.file(std::string("flag-") + flag + ".wav");
        fileWrite(path, "");
        ASSERT_TRUE(setUp(std::string("chattr +") + flag + " " + path));
        fileWrite(path, wav.original);
        const std::string before = commandOutput("lsattr " + path);
        const RunResult run = runSonvex({path, path}, "/");
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_EQ(fileRead(path), wav.converted) << flag;
        EXPECT_EQ(commandOutput("lsattr " + path), before) << flag;
    }
}

// XFS: the project ID and the extent-size hint come back.
TEST(FileSystems, XfsProjectIdAndExtentSizeAreKept)
{
    LoopFileSystem fs("xfs", "300M");
    if (!fs.mounted) {
        GTEST_SKIP() << fs.reason;
    }
    const InPlaceFile wav;
    const std::string path = fs.file("project.wav");
    fileWrite(path, "");
    ASSERT_TRUE(setUp("xfs_io -c 'extsize 1m' -c 'chproj 42' " + path));
    fileWrite(path, wav.original);
    const std::string before = commandOutput("xfs_io -c lsproj -c extsize " + path);
    EXPECT_NE(before.find("projid = 42"), std::string::npos) << before;
    const RunResult run = runSonvex({path, path}, "/");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileRead(path), wav.converted);
    EXPECT_EQ(commandOutput("xfs_io -c lsproj -c extsize " + path), before);
}

// On a btrfs that is full or nearly so, a file with a second link (the
// rewrite route, whose writes need new space) is converted whole or refused
// before anything is written; never half written, never with a backup
// left over.
TEST(FileSystems, FullBtrfsConvertsWholeOrRefuses)
{
    LoopFileSystem fs("btrfs", "200M");
    if (!fs.mounted) {
        GTEST_SKIP() << fs.reason;
    }
    const std::string original = pcmWav(2, 44100, 16, patternBytes(10u << 20));
    ScratchDir reference;
    fileWrite(reference.file("in.wav"), original);
    ASSERT_EQ(runSonvex({"in.wav", "converted.wav"}, reference.path).status, 0);
    const std::string converted = fileRead(reference.file("converted.wav"));
    bool refused = false;
    bool convertedSeen = false;
    for (const int spareKib : {0, 1200, 4000, 16000}) {
        setUp("rm -f " + fs.file("*"));
        fileWrite(fs.file("in.wav"), original);
        ASSERT_EQ(link(fs.file("in.wav").c_str(), fs.file("link.wav").c_str()), 0);
        setUp("sync; avail=$(df -k " + fs.mountPoint + " | awk 'NR==2 {print $4}'); "
              "dd if=/dev/zero of=" + fs.file("fill") + " bs=1k count=$((avail - " +
              std::to_string(original.size() / 1024 + static_cast<size_t>(spareKib)) +
              ")) >/dev/null 2>&1; sync");
        const RunResult run = runSonvex({"in.wav", "in.wav"}, fs.mountPoint);
        const std::string after = fileRead(fs.file("in.wav"));
        if (run.status == 0) {
            EXPECT_EQ(after, converted) << spareKib << " KiB spare";
            convertedSeen = true;
        } else {
            EXPECT_EQ(run.status, FAILED) << spareKib << " KiB spare";
            EXPECT_EQ(after, original) << spareKib << " KiB spare";
            refused = true;
        }
        EXPECT_EQ(folderEntries(fs.mountPoint), (std::vector<std::string>{"fill", "in.wav", "link.wav"}))
            << spareKib << " KiB spare";
    }
    EXPECT_TRUE(refused) << "a full disk was never full enough to refuse";
    EXPECT_TRUE(convertedSeen) << "never enough space to convert";
}

// The Windows program ended abruptly at moments spread over a conversion
// in place (under Wine, by ending its wineserver). The name holds the whole
// original or the whole result; or, where the replacement was cut between
// moving the old file to its backup name and the new one to the name, the
// backup beside it holds the whole original. A temporary left over is
// never the only copy of anything.
TEST(Windows, ReplacementCutShortLeavesTheFileOrItsBackupWhole)
{
    if (!testingWindowsProgram()) {
        GTEST_SKIP() << "the Windows program under Wine";
    }
    const std::string original = pcmWav(2, 44100, 16, patternBytes(16u << 20));
    ScratchDir reference;
    fileWrite(reference.file("in.wav"), original);
    ASSERT_EQ(runSonvex({"in.wav", "converted.wav"}, reference.path).status, 0);
    const std::string converted = fileRead(reference.file("converted.wav"));
    for (const char* delay : {"0.2", "0.4", "0.6", "0.8", "1.0", "1.3", "1.6", "2.0"}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), original);
        runShell(std::string("$SONVEX in.wav in.wav >/dev/null 2>&1 & pid=$!; sleep ") + delay +
                     "; wineserver -k; wait $pid; wineserver -p",
                 dir.path);
        const bool named = fileExists(dir.file("in.wav"));
        const bool backup = fileExists(dir.file("in.wav.sonvex-backup"));
        if (named) {
            const std::string after = fileRead(dir.file("in.wav"));
            EXPECT_TRUE(after == original || after == converted) << "ended after " << delay << " s";
        } else {
            EXPECT_TRUE(backup) << "ended after " << delay << " s: the name is empty and there is no backup";
        }
        if (backup) {
            EXPECT_EQ(fileRead(dir.file("in.wav.sonvex-backup")), original) << "ended after " << delay << " s";
        }
        for (const auto& entry : folderEntries(dir.path)) {
            EXPECT_TRUE(entry == "in.wav" || entry == "in.wav.sonvex-backup" || entry.rfind(".sonvex-", 0) == 0)
                << entry;
        }
    }
}

// Under any address-space limit, a rewrite (a file with a second link)
// converts the whole file or refuses with its message: the backup needs no
// memory of its own, so it is never cut short, and no limit makes the run
// abort.
TEST(Runs, MemoryLimitNeverAbortsTheRewrite)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits";
#else
    if (!testingPosixProgram() || testingUnderEmulation()) {
        GTEST_SKIP() << "address-space limits of a native POSIX program";
    }
    const std::string original = pcmWav(2, 44100, 16, patternBytes(32u << 20));
    ScratchDir reference;
    fileWrite(reference.file("in.wav"), original);
    ASSERT_EQ(runSonvex({"in.wav", "converted.wav"}, reference.path).status, 0);
    const std::string converted = fileRead(reference.file("converted.wav"));
    bool convertedSeen = false;
    for (uint64_t mib = 30; mib <= 80; mib += 2) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), original);
        ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
        RunSetup limited;
        limited.limits.addressSpaceBytes = mib << 20;
        const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path, limited);
        if (run.status == 127) {
            continue;  // too little even to load the program
        }
        EXPECT_TRUE(run.status == 0 || run.status == FAILED) << mib << " MiB: status " << run.status << run.err;
        EXPECT_EQ(fileRead(dir.file("in.wav")), run.status == 0 ? converted : original) << mib << " MiB";
        EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "link.wav"})) << mib << " MiB";
        convertedSeen = convertedSeen || run.status == 0;
    }
    EXPECT_TRUE(convertedSeen) << "no limit was high enough to convert";
#endif
}

// Where the system offers no unnamed files (here: no /proc to name them
// through), the new file is made at a random name in the folder. A folder
// whose default ACL lets another user read every new file must not let that
// user read the new file before it carries the old file's own permissions:
// another user trying all along while a root-only file is converted never
// gets in. (With the group bits set, an inherited ACL entry would take
// effect as soon as the mode was given.)
TEST(Faithful, NamedNewFileGivesNobodyAccessOnTheWay)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start without /proc, which this test hides";
#endif
    if (!testingPosixProgram() || testingUnderEmulation() || geteuid() != 0) {
        GTEST_SKIP() << "needs root on a POSIX system to hide /proc and stage another user";
    }
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string original = pcmWav(2, 44100, 16, patternBytes(48u << 20));
    fileWrite(dir.file("secret.wav"), original);
    ASSERT_EQ(chmod(dir.file("secret.wav").c_str(), 0640), 0);  // group root, of which nobody is no member
    if (!setUp("setfacl -d -m user:nobody:rw- " + dir.path + " && unshare -m true")) {
        GTEST_SKIP() << "needs setfacl (acl), a file system with ACLs, and unshare";
    }
    const std::vector<std::string> program = programCommand();
    const RunResult run = runShell(
        "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" secret.wav secret.wav' " + program.back() +
            " >/dev/null 2>&1 & pid=$!; seen=0; read=0; "
            "while kill -0 $pid 2>/dev/null; do for t in .sonvex-*.tmp; do [ -e \"$t\" ] || continue; seen=1; "
            "setpriv --reuid=65534 --regid=65534 --clear-groups head -c 1 \"$t\" >/dev/null 2>&1 && read=1; "
            "done; done; wait $pid; echo \"status $? seen $seen read $read\"",
        dir.path);
    EXPECT_EQ(run.out.substr(0, 9), "status 0 ") << run.out << run.err;
    EXPECT_EQ(run.out.find("read 1"), std::string::npos) << "another user read the new file on its way";
    if (run.out.find("seen 1") == std::string::npos) {
        std::cout << "(the named new file was never caught in the folder; nothing was shown)\n";
    }
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"secret.wav"});
    const std::string converted = fileRead(dir.file("secret.wav"));
    EXPECT_NE(converted, original);

    // The other helper files made at random names: a new output, and the
    // backup of a rewrite (a second link), both named only when whole.
    ASSERT_EQ(link(dir.file("secret.wav").c_str(), dir.file("link.wav").c_str()), 0);
    const std::string hidden = "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' " + program.back();
    EXPECT_EQ(runShell(hidden + " secret.wav new.wav >/dev/null 2>&1", dir.path).status, 0);
    EXPECT_EQ(runShell(hidden + " secret.wav secret.wav >/dev/null 2>&1", dir.path).status, 0);
    EXPECT_EQ(fileRead(dir.file("new.wav")), fileRead(dir.file("secret.wav")));
    EXPECT_EQ(fileRead(dir.file("link.wav")), fileRead(dir.file("secret.wav")));
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"link.wav", "new.wav", "secret.wav"}));
}

}  // namespace

namespace {

// A FUSE view of a folder of its own for one test, on a file system
// without the renames that exchange or never replace: bindfs (`views`
// views of one folder, `file()` in the first) or exFAT on a loop device
// (exfat-fuse). `mounted` false (with the reason) where this machine cannot.
struct FuseFileSystem {
    FuseFileSystem(const std::string& kind, int views = 1)
    {
        reason = "needs root, /dev/fuse and " + kind + " to mount a FUSE file system";
        if (!testingPosixProgram() || testingUnderEmulation() || geteuid() != 0) {
            return;
        }
        const std::string real = scratch.file("real");
        std::string script;
        if (kind == "bindfs") {
            script = "mkdir " + real;
            for (int view = 0; view < views; ++view) {
                const std::string point = scratch.file("view" + std::to_string(view));
                script += " && mkdir " + point + " && bindfs " + real + " " + point;
                points.push_back(point);
            }
        } else {
            const std::string point = scratch.file("mnt");
            script = "truncate -s 64M " + real + " && mkfs.exfat " + real + " >/dev/null && mkdir " + point +
                     " && mount.exfat-fuse -o loop " + real + " " + point + " >/dev/null || "
                     "{ loop=$(losetup -f --show " + real + ") && echo $loop > " + scratch.file("loop") +
                     " && mount.exfat-fuse $loop " + point + " >/dev/null; }";
            points.push_back(point);
        }
        mounted = setUp(script);
    }
    ~FuseFileSystem()
    {
        for (const auto& point : points) {
            setUp("umount " + point);
        }
        if (fileExists(scratch.file("loop"))) {
            setUp("losetup -d $(cat " + scratch.file("loop") + ")");
        }
    }
    FuseFileSystem(const FuseFileSystem&) = delete;
    FuseFileSystem& operator=(const FuseFileSystem&) = delete;
    std::string file(const std::string& name) const { return points[0] + "/" + name; }

    ScratchDir scratch;
    std::vector<std::string> points;
    bool mounted = false;
    std::string reason;
};

struct CommitChangeCase {
    const char* name;
    bool fuse;              // on bindfs, without exchange: the file is rewritten, not renamed over
    const char* meanwhile;  // what another program does while the result is synced, the old file still named
    const char* after;      // in.wav's content afterwards: "=" the original, "+more" the original and more, "X@50"
};

void PrintTo(const CommitChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedDuringTheCommit : public ::testing::TestWithParam<CommitChangeCase> {};

// Another program writes the file, or saves a newer version at its name,
// while the run syncs its result, after every check made before the act:
// the file that left the name (or the name after a rewrite) is looked at
// after the act, and the run goes back and refuses, naming the file. What
// the other program did is kept, and nothing is left beside it.
TEST_P(ChangedDuringTheCommit, GoesBackAndIsRefused)
{
    const CommitChangeCase& c = GetParam();
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    ScratchDir plain;
    std::unique_ptr<FuseFileSystem> fuse;
    if (c.fuse) {
        fuse = std::make_unique<FuseFileSystem>("bindfs");
        if (!fuse->mounted) {
            GTEST_SKIP() << fuse->reason;
        }
    }
    const std::string folder = fuse ? fuse->points[0] : plain.path;
    const InPlaceFile wav;
    fileWrite(folder + "/in.wav", wav.original);
    // The rename route syncs the new file; the rewrite syncs in.wav itself.
    const RunResult run = runShell(heldUpScript("in.wav in.wav", c.fuse ? "in.wav" : "", "fsync", 1, c.meanwhile),
                                   folder);
    EXPECT_EQ(run.out, std::to_string(FAILED) + "\n");
    EXPECT_EQ(run.err, changedTexts("in.wav"));
    const std::string after = c.after;
    std::string expected = after == "=" ? wav.original : after == "+more" ? wav.original + "more" : after;
    if (after == "X@50") {
        expected = wav.original;
        expected[50] = 'X';
    }
    EXPECT_EQ(fileRead(folder + "/in.wav"), expected);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheAct, ChangedDuringTheCommit,
    ::testing::Values(CommitChangeCase{"appended", false, "printf more >> in.wav", "+more"},
                      CommitChangeCase{"written_in_place_same_size", false,
                                       "printf X | dd of=in.wav bs=1 seek=50 conv=notrunc 2>/dev/null", "X@50"},
                      CommitChangeCase{"newer_version_saved_at_the_name", false,
                                       "printf newer > saved.tmp && mv saved.tmp in.wav", "newer"},
                      CommitChangeCase{"newer_version_saved_without_exchange", true,
                                       "printf newer > saved.tmp && mv saved.tmp in.wav", "newer"}),
    [](const auto& test) { return std::string(test.param.name); });

// Two runs in place on one file through two FUSE views of its folder,
// where locks of one view do not reach the other: the second run, started
// while the first is writing, refuses; the file is converted exactly once
// and nothing is left beside it.
TEST(Runs, TwoRunsThroughTwoMountsNeverBothConvertOnce)
{
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    FuseFileSystem fuse("bindfs", 2);
    if (!fuse.mounted) {
        GTEST_SKIP() << fuse.reason;
    }
    const InPlaceFile wav;
    fileWrite(fuse.file("in.wav"), wav.original);
    const RunResult run = runShell(heldUpScript("in.wav in.wav", "in.wav", "fsync", 1,
                                                "(cd " + fuse.points[1] +
                                                    " && $SONVEX in.wav in.wav >/dev/null 2>&1; echo second $?)"),
                                   fuse.points[0]);
    EXPECT_EQ(run.out, "second " + std::to_string(FAILED) + "\n0\n");
    EXPECT_EQ(fileRead(fuse.file("in.wav")), wav.converted);
    EXPECT_EQ(folderEntries(fuse.points[0]), std::vector<std::string>{"in.wav"});
}

// A reader's shared lock (any user who may read the file can take one)
// cannot make a conversion in place fail: the run says within seconds that
// it waits, and goes on beside the reader, which holds the lock for 30 s,
// past the run's 20 s bound; where the file must be rewritten (a second
// link), the run waits once more before the rewrite.
TEST(Runs, AReadersLockNeverMakesTheConversionFailAndTheWaitIsTold)
{
    if (!testingPosixProgram() || std::system("flock -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs flock and a POSIX program";
    }
    const InPlaceFile wav;
    for (const bool linked : {false, true}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), wav.original);
        if (linked) {
            ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
        }
        const RunResult run = runShell("flock -s in.wav sleep 30 & reader=$!; sleep 0.3; "
                                       "timeout 20 $SONVEX in.wav in.wav >/dev/null; echo $?; kill $reader 2>/dev/null",
                                       dir.path);
        EXPECT_EQ(run.out, "0\n") << (linked ? "linked" : "plain");
        // Told as the file is opened, and again before a rewrite (under an
        // emulator, which hides the inode flags, every file is rewritten).
        const std::string waits = "in.wav はほかのプログラムが使用中です. 終わるまで待ちます.\n";
        const bool rewritten = linked || testingUnderEmulation();
        EXPECT_EQ(run.err, console(waits + fmtLength(16) + dataLength(409601) + (rewritten ? waits : "")));
        EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
    }
}

// Since readers cannot hold a rewrite up, a run that reads a file sees
// afterwards whether another program wrote it while it read: what it read
// may be a mix, so it refuses and writes nothing.
TEST(Runs, InputWrittenWhileItIsReadIsRefused)
{
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    const RunResult run = runShell(heldUpScript("in.wav out.wav", "in.wav", "read", 1, "printf more >> in.wav"),
                                   dir.path);
    EXPECT_EQ(run.out, std::to_string(FAILED) + "\n");
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601) +
                               "in.wav は読み込んでいる間にほかのプログラムが変更したので, 変換をやめました.\n"));
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

// While a run waits for another program's lock, the input's name becomes a
// FIFO: the run opens it afresh without blocking and refuses it, instead
// of waiting for a writer that never comes.
TEST(Runs, NameTurnedIntoAFifoDuringTheWaitIsRefusedAtOnce)
{
    if (!testingPosixProgram() || std::system("flock -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs flock and a POSIX program";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    const RunResult run = runShell("flock -x in.wav sleep 3 & holder=$!; sleep 0.3; "
                                   "timeout 20 $SONVEX in.wav out.wav >/dev/null & pid=$!; sleep 1.5; "
                                   "mv in.wav moved.wav && mkfifo in.wav; wait $pid; echo $?; wait $holder",
                                   dir.path);
    EXPECT_EQ(run.out, std::to_string(FAILED) + "\n");
    EXPECT_EQ(run.err, console("in.wav はほかのプログラムが使用中です. 終わるまで待ちます.\n"
                               " in.wavをオープンできません.\n"));
    EXPECT_FALSE(fileExists(dir.file("out.wav")));
}

// The removal of the helper file after a successful commit fails (an I/O
// error injected by strace): the run still succeeds, since the name holds
// the whole result, and a warning names the file left behind, which holds
// the original and may be removed.
TEST(Runs, HelperFileLeftAfterTheCommitIsNamed)
{
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to inject a failure";
    }
    const InPlaceFile wav;
    for (const bool linked : {false, true}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), wav.original);
        if (linked) {
            ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
        }
        const RunResult run = runShell("ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=unlinkat "
                                       "-e inject=unlinkat:error=EIO:when=1 $SONVEX in.wav in.wav >/dev/null",
                                       dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
        std::string left;
        for (const auto& entry : folderEntries(dir.path)) {
            if (entry != "in.wav" && entry != "link.wav") {
                EXPECT_TRUE(left.empty()) << "a second file left: " << entry;
                left = entry;
            }
        }
        ASSERT_FALSE(left.empty()) << (linked ? "linked" : "plain");
        EXPECT_EQ(left.rfind(linked ? "in.wav.sonvex-backup" : ".sonvex-", 0), 0u) << left;
        EXPECT_EQ(fileRead(dir.file(left)), wav.original);
        EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601) + "警告: 変換は終わりましたが, 作業用のファイル " +
                                   left + " を削除できませんでした. 削除してかまいません.\n"));
    }
}

struct PlantedBackupCase {
    const char* name;
    const char* plant;  // makes in.wav.sonvex-backup (and private/secret.wav)
    const char* text;   // the refusal, after "in.wav のバックアップを置く in.wav.sonvex-backup に"
    bool needsRoot;
};

void PrintTo(const PlantedBackupCase& c, std::ostream* os) { *os << c.name; }

class PlantedBackup : public ::testing::TestWithParam<PlantedBackupCase> {};

// Something this program did not make sits at the backup's name: the run
// refuses, naming what it is, and neither the file nor what was planted
// (nor what a link there leads to) changes.
TEST_P(PlantedBackup, IsNamedForWhatItIs)
{
    const PlantedBackupCase& c = GetParam();
    if (!testingPosixProgram() || (c.needsRoot && geteuid() != 0)) {
        GTEST_SKIP() << "needs a POSIX program" << (c.needsRoot ? ", and root to give a file away" : "");
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    ASSERT_EQ(runShell("mkdir private && printf secret > private/secret.wav && " + std::string(c.plant), dir.path).status, 0);
    const RunResult run = runShell("timeout 20 $SONVEX in.wav in.wav >/dev/null", dir.path);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601) +
                               "in.wav のバックアップを置く in.wav.sonvex-backup に" + c.text + "\n"));
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.original);
    EXPECT_EQ(fileRead(dir.file("private/secret.wav")), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Backups, PlantedBackup,
    ::testing::Values(
        PlantedBackupCase{"link_to_a_secret", "ln -s private/secret.wav in.wav.sonvex-backup",
                          "シンボリックリンクがあるので, 変換をやめました.", false},
        PlantedBackupCase{"fifo", "mkfifo in.wav.sonvex-backup", "通常のファイルでないものがあるので, 変換をやめました.", false},
        PlantedBackupCase{"another_users_file", "cp in.wav in.wav.sonvex-backup && chown 54321 in.wav.sonvex-backup",
                          ", このプログラムが作ったのではないファイル (持ち主かリンクの数が違うもの) があるので, "
                          "変換をやめました.",
                          true},
        PlantedBackupCase{"second_link_of_a_secret", "ln private/secret.wav in.wav.sonvex-backup",
                          ", このプログラムが作ったのではないファイル (持ち主かリンクの数が違うもの) があるので, "
                          "変換をやめました.",
                          false}),
    [](const auto& test) { return std::string(test.param.name); });

// The backup of a rewrite run by root has the owner, group and mode of
// the file, never more access, so that the file's owner can restore it.
TEST(Runs, BackupBelongsToTheFilesOwner)
{
    if (!canHoldUp() || geteuid() != 0) {
        GTEST_SKIP() << "needs root, strace and the native program to hold a run";
    }
    ScratchDir dir;
    ScratchDir seen;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(runShell("chown 54321:54322 in.wav && chmod 640 in.wav", dir.path).status, 0);
    const RunResult run = runShell(heldUpScript("in.wav in.wav", "in.wav", "write", 1,
                                                "stat -c '%u %g %a %h' in.wav.sonvex-backup > " + seen.file("stat")),
                                   dir.path);
    EXPECT_EQ(run.out, "0\n");
    EXPECT_EQ(fileRead(seen.file("stat")), "54321 54322 640 1\n");
    EXPECT_EQ(fileRead(dir.file("in.wav")), wav.converted);
}

// exFAT through FUSE has neither RENAME_NOREPLACE nor hard links: a new
// output still works, and a name that another program takes meanwhile is
// still never replaced.
TEST(FileSystems, ExfatThroughFuseTakesANewOutputButNeverATakenName)
{
    if (!canHoldUp()) {
        GTEST_SKIP() << "needs strace and the native program to hold a run at a system call";
    }
    FuseFileSystem fuse("exfat");
    if (!fuse.mounted) {
        GTEST_SKIP() << fuse.reason;
    }
    const InPlaceFile wav;
    fileWrite(fuse.file("in.wav"), wav.original);
    EXPECT_EQ(runSonvex({"in.wav", "out.wav"}, fuse.points[0]).status, 0);
    EXPECT_EQ(fileRead(fuse.file("out.wav")), wav.converted);
    const RunResult run = runShell(heldUpScript("in.wav taken.wav", "", "renameat2", 1, "printf mine > taken.wav"),
                                   fuse.points[0]);
    EXPECT_EQ(run.out, std::to_string(FAILED) + "\n");
    EXPECT_EQ(run.err, refusedTexts("taken.wav"));
    EXPECT_EQ(fileRead(fuse.file("taken.wav")), "mine");
    EXPECT_EQ(folderEntries(fuse.points[0]), (std::vector<std::string>{"in.wav", "out.wav", "taken.wav"}));
}

}  // namespace

namespace {

struct WindowsRefusalCase {
    const char* name;
    const char* setUp;  // run in a folder holding in.wav
    const char* text;   // the refusal, after the report (none when the input is refused)
    bool reported;      // the input was read, so its report comes first
};

void PrintTo(const WindowsRefusalCase& c, std::ostream* os) { *os << c.name; }

class WindowsRefusal : public ::testing::TestWithParam<WindowsRefusalCase> {};

// The Windows program refuses what it cannot replace whole with a text that
// says why; and where a replacement cut short left only the backup, the
// next run names the backup instead of saying the file cannot be opened.
TEST_P(WindowsRefusal, SaysWhy)
{
    const WindowsRefusalCase& c = GetParam();
    if (!testingWindowsProgram()) {
        GTEST_SKIP() << "the Windows program under Wine";
    }
    ScratchDir dir;
    const InPlaceFile wav;
    fileWrite(dir.file("in.wav"), wav.original);
    ASSERT_EQ(runShell(c.setUp, dir.path).status, 0);
    const RunResult run = runSonvex({"in.wav", "in.wav"}, dir.path);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console((c.reported ? fmtLength(16) + dataLength(409601) : std::string()) + c.text));
    runShell("chmod -R u+w .", dir.path);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsRefusal,
    ::testing::Values(
        WindowsRefusalCase{"hard_linked", "ln in.wav link.wav",
                           "in.wav にはほかのハードリンクがあるため, 上書き変換できません.\n", true},
        WindowsRefusalCase{"read_only", "chmod a-w in.wav", "in.wav は読み取り専用なので, 書き換えませんでした.\n",
                           true},
        WindowsRefusalCase{"only_the_backup_left", "mv in.wav in.wav.sonvex-backup",
                           "in.wav のバックアップ in.wav.sonvex-backup が残っているので, 変換をやめました.\n", false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
