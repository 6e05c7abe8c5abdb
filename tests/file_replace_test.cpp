// Replacing a file in place, called directly: with an unnamed temporary and
// with the named one used where the system offers none, against names
// planted in the folder, files created since the read and signals that end
// the run; and the rewrite of a file with other links, with its backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_replace.h"
#include "support.h"

using namespace testsupport;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The identity of the file a path names (links followed), held open as the
// reader holds it; a FIFO is opened without waiting for a writer.
FileId idOf(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        return FileId{};
    }
    const FileId id = fileIdOf(file, true);
    std::fclose(file);
    return id;
}

int replaceWith(const std::string& path, const std::string& bytes, bool unnamedAllowed)
{
    FileReplace replace;
    if (fileReplaceBegin(path.c_str(), idOf(path), replace, unnamedAllowed) != 0) {
        return -1;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), replace.file) != bytes.size()) {
        fileReplaceAbandon(replace);
        return -1;
    }
    return fileReplaceCommit(replace);
}

class Replace : public ::testing::TestWithParam<bool> {};

// A temporary's name cannot be planted ahead: every name is new, of one
// short fixed form, and a folder full of links at earlier names changes
// nothing outside it.
TEST_P(Replace, TemporaryNamesAreFreshAndPlantedLinksChangeNothingOutside)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back(fileReplaceTempName(".tmp"));
        EXPECT_EQ(names.back().size(), 28u) << names.back();
        EXPECT_EQ(names.back().rfind(".sonvex-", 0), 0u) << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name came twice";

    ScratchDir dir;
    ScratchDir elsewhere;
    fileWrite(elsewhere.file("secret"), "not yours");
    chmod(elsewhere.file("secret").c_str(), 0600);
    fileWrite(dir.file("in.wav"), "old");
    chmod(dir.file("in.wav").c_str(), 0644);
    std::vector<std::string> planted(names.begin(), names.begin() + 5);
    for (const auto& name : planted) {
        std::filesystem::create_symlink(elsewhere.file("secret"), dir.file(name));
    }

    ASSERT_EQ(replaceWith(dir.file("in.wav"), "new", GetParam()), 0);

    EXPECT_EQ(fileRead(dir.file("in.wav")), "new");
    EXPECT_EQ(modeOf(dir.file("in.wav")), 0644u);
    EXPECT_EQ(fileRead(elsewhere.file("secret")), "not yours");
    EXPECT_EQ(modeOf(elsewhere.file("secret")), 0600u);
    planted.push_back("in.wav");
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(folderEntries(dir.path), planted);
}

TEST_P(Replace, TargetsThatAreNotWritableRegularFilesAreRefusedWithNothingCreated)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::vector<std::string> targets = {"missing.wav", "folder", "fifo"};
    if (geteuid() != 0) {
        fileWrite(dir.file("read-only.wav"), "old");
        chmod(dir.file("read-only.wav").c_str(), 0444);
        targets.push_back("read-only.wav");
    }
    const std::vector<std::string> before = folderEntries(dir.path);
    for (const auto& target : targets) {
        FileReplace replace;
        EXPECT_EQ(fileReplaceBegin(dir.file(target).c_str(), idOf(dir.file(target)), replace, GetParam()), -1)
            << target;
        EXPECT_EQ(replace.file, nullptr) << target;
    }
    EXPECT_EQ(folderEntries(dir.path), before);
}

// The name was read as one file and swapped for a link to another before
// the replacement: the other file is not touched.
TEST_P(Replace, NameSwappedSinceTheReadForALinkElsewhereIsRefused)
{
    ScratchDir dir;
    ScratchDir elsewhere;
    fileWrite(elsewhere.file("secret"), "not yours");
    fileWrite(dir.file("in.wav"), "old");
    const FileId read = idOf(dir.file("in.wav"));
    std::filesystem::rename(dir.file("in.wav"), dir.file("moved.wav"));
    std::filesystem::create_symlink(elsewhere.file("secret"), dir.file("in.wav"));

    FileReplace replace;
    EXPECT_EQ(fileReplaceBegin(dir.file("in.wav").c_str(), read, replace, GetParam()), -1);
    EXPECT_EQ(fileRead(elsewhere.file("secret")), "not yours");
    EXPECT_EQ(folderEntries(elsewhere.path), std::vector<std::string>{"secret"});
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "moved.wav"}));
}

// A file created after the read, even one that takes the name and could
// take the number of the file that was read, is never the target.
TEST_P(Replace, FileCreatedSinceTheReadIsNeverTheTarget)
{
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "old");
    const FileId read = idOf(dir.file("in.wav"));
    ASSERT_EQ(unlink(dir.file("in.wav").c_str()), 0);
    for (int i = 0; i < 50; ++i) {  // numbers freed on the way are the likeliest to come back
        fileWrite(dir.file("f" + std::to_string(i)), "x");
        unlink(dir.file("f" + std::to_string(i)).c_str());
    }
    fileWrite(dir.file("in.wav"), "someone else's");

    FileReplace replace;
    EXPECT_EQ(fileReplaceBegin(dir.file("in.wav").c_str(), read, replace, GetParam()), -1);
    EXPECT_EQ(fileRead(dir.file("in.wav")), "someone else's");
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

TEST_P(Replace, AbandonedReplacementLeavesTheTargetAndNoOtherFile)
{
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "old");
    FileReplace replace;
    ASSERT_EQ(fileReplaceBegin(dir.file("in.wav").c_str(), idOf(dir.file("in.wav")), replace, GetParam()), 0);
    std::fputs("half", replace.file);
    fileReplaceAbandon(replace);
    EXPECT_EQ(fileRead(dir.file("in.wav")), "old");
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"});
}

// A file with a second link is rewritten where it stands, so both names see
// the result; a rewrite that fails part-way comes back from its backup, and
// neither leaves a file beside it.
TEST(Rewrite, BothLinksSeeTheResultAndAFailedRewriteIsRestored)
{
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "the original content");
    ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("other.wav").c_str()), 0);
    const struct stat before = [&] { struct stat s {}; stat(dir.file("in.wav").c_str(), &s); return s; }();

    FileReplace failed;
    ASSERT_EQ(fileReplaceBegin(dir.file("in.wav").c_str(), idOf(dir.file("in.wav")), failed), 0);
    EXPECT_TRUE(failed.rewriting);
    EXPECT_EQ(folderEntries(dir.path).size(), 3u) << "the backup beside the file";
    std::fputs("half", failed.file);
    std::fflush(failed.file);
    fileReplaceAbandon(failed);
    EXPECT_EQ(fileRead(dir.file("other.wav")), "the original content");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "other.wav"}));

    ASSERT_EQ(replaceWith(dir.file("in.wav"), "new", true), 0);
    EXPECT_EQ(fileRead(dir.file("in.wav")), "new");
    EXPECT_EQ(fileRead(dir.file("other.wav")), "new");
    struct stat after {};
    ASSERT_EQ(stat(dir.file("in.wav").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"in.wav", "other.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, Replace, ::testing::Values(true, false),
                         [](const auto& test) { return std::string(test.param ? "unnamed" : "named"); });

// The named temporary is the one a kill could leave behind: each catchable
// signal that ends a run by default removes it before the run ends,
// mid-write.
TEST(NamedTemporary, SignalsThatEndTheRunRemoveIt)
{
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                   SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 9}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), "old");
        const pid_t child = fork();
        if (child == 0) {
            std::signal(signalNumber, SIG_DFL);
            FileReplace replace;
            if (fileReplaceBegin(dir.file("in.wav").c_str(), idOf(dir.file("in.wav")), replace, false) != 0) {
                _exit(1);
            }
            std::fputs("half-written", replace.file);
            std::fflush(replace.file);
            std::raise(signalNumber);
            _exit(2);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "signal " << signalNumber;
        EXPECT_EQ(fileRead(dir.file("in.wav")), "old") << "signal " << signalNumber;
        EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"}) << "signal " << signalNumber;
    }
}

}  // namespace
