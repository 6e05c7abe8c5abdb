// The output stage called directly: what the one decision records for each
// kind of name, the names of helper files, and an output that is begun and
// then abandoned on each route.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_replace.h"
#include "output_file.h"
#include "process.h"
#include "support.h"

using namespace testsupport;

namespace {

struct DecisionCase {
    const char* name;
    const char* output;  // the output path, in a folder holding in.wav (the input), other.wav, fifo, folder/
    OutputTarget expected;
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, RecordsWhatTheNameHolds)
{
    const DecisionCase& c = GetParam();
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "input");
    fileWrite(dir.file("other.wav"), "other");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink("in.wav", dir.file("link.wav"));
    const std::string input = dir.file("in.wav");
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string output = c.output[0] == '/' ? c.output : dir.file(c.output);
    Output decided;
    outputDecide(output.c_str(), input.c_str(), fd, decided);
    EXPECT_EQ(decided.target, c.expected);
    outputRelease(decided);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Decision,
    ::testing::Values(DecisionCase{"free_name", "new.wav", OutputTarget::Free},
                      DecisionCase{"the_input_itself", "in.wav", OutputTarget::InPlace},
                      DecisionCase{"the_input_spelled_otherwise", "folder/../in.wav", OutputTarget::InPlace},
                      DecisionCase{"a_link_to_the_input", "link.wav", OutputTarget::InPlace},
                      DecisionCase{"another_file", "other.wav", OutputTarget::OtherFile},
                      DecisionCase{"a_fifo", "fifo", OutputTarget::Stream},
                      DecisionCase{"a_device", "/dev/null", OutputTarget::Stream},
                      DecisionCase{"a_folder", "folder", OutputTarget::Unusable},
                      DecisionCase{"a_name_ending_in_a_slash", "new.wav/", OutputTarget::Unusable},
                      DecisionCase{"a_name_in_a_missing_folder", "missing/new.wav", OutputTarget::Unusable}),
    [](const auto& test) { return std::string(test.param.name); });

// The input's own path that now names another file is never written.
TEST(Decision, InputsOwnPathHoldingAnotherFileIsUnusable)
{
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "input");
    fileWrite(dir.file("other.wav"), "other");
    const int fd = open(dir.file("other.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Output decided;
    outputDecide(dir.file("in.wav").c_str(), dir.file("in.wav").c_str(), fd, decided);
    EXPECT_EQ(decided.target, OutputTarget::Unusable);
    outputRelease(decided);
    close(fd);
}

// A helper file's name cannot be planted ahead: every name is new, of one
// short fixed form.
TEST(HelperNames, TemporaryNamesAreFresh)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back(fileTempName(".tmp"));
        EXPECT_EQ(names.back().size(), 28u) << names.back();
        EXPECT_EQ(names.back().rfind(".sonvex-", 0), 0u) << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name came twice";
}

// A backup's name says which file it belongs to, and fits where its file fits.
TEST(HelperNames, BackupNamesNameTheirFileAndFit)
{
    EXPECT_EQ(fileBackupName("rec.wav"), "rec.wav.sonvex-backup");
    const std::string ascii(250, 'a');
    const std::string longAscii = fileBackupName(ascii);
    EXPECT_EQ(longAscii.size(), 255u);
    EXPECT_EQ(longAscii.rfind(std::string(200, 'a'), 0), 0u);
    EXPECT_NE(longAscii, fileBackupName(ascii.substr(0, 249) + "b")) << "names that share a start differ";
    // 録 is three bytes: the cut never splits it.
    std::string japanese;
    while (japanese.size() < 250) {
        japanese += "録";
    }
    const std::string longJapanese = fileBackupName(japanese);
    EXPECT_LE(longJapanese.size(), 255u);
    const size_t tilde = longJapanese.find('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ(tilde % 3, 0u) << "cut inside a character";
}

// Whether the file system's inode flags can be read here; under an
// emulator that does not pass the calls on, they cannot, and a file is
// rewritten rather than renamed over, so that they cannot be lost unseen.
bool flagsReadable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    struct fsxattr extended {};
    const auto readOrAbsent = [](int result) {
        return result == 0 || errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL;
    };
    const bool readable = fd >= 0 && readOrAbsent(ioctl(fd, FS_IOC_GETFLAGS, &flags)) &&
                          readOrAbsent(ioctl(fd, FS_IOC_FSGETXATTR, &extended));
    if (fd >= 0) {
        close(fd);
    }
    return readable;
}

struct AbandonCase {
    const char* name;
    const char* output;
    bool secondLink;  // in.wav has a second link: the rewrite route
    OutputRoute route;
};

void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

class Abandoned : public ::testing::TestWithParam<AbandonCase> {};

// Begun, written, then abandoned: every name holds what it held, and no
// helper file is left.
TEST_P(Abandoned, LeavesEveryNameAsItWas)
{
    const AbandonCase& c = GetParam();
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), "input");
    fileWrite(dir.file("other.wav"), "other");
    std::vector<std::string> names = {"in.wav", "other.wav"};
    if (c.secondLink) {
        ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);
        names.push_back("link.wav");
    }
    const int fd = open(dir.file("in.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Output output;
    outputDecide(dir.file(c.output).c_str(), dir.file("in.wav").c_str(), fd, output);
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    output.stamp = fileStampOf(info);  // as the reader stamps the input
    {
        EndingSignalsHeld held;
        ASSERT_EQ(outputBegin(output, 10, held), 0);
        const bool renamable = c.route != OutputRoute::Rename || flagsReadable(dir.file("in.wav"));
        EXPECT_EQ(output.route, renamable ? c.route : OutputRoute::Rewrite);
        ASSERT_EQ(std::fwrite("0123456789", 1, 10, output.file), 10u);
        std::fflush(output.file);
        outputAbandon(output);
    }
    close(fd);
    EXPECT_EQ(fileRead(dir.file("in.wav")), "input");
    EXPECT_EQ(fileRead(dir.file("other.wav")), "other");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folderEntries(dir.path), names);
}

INSTANTIATE_TEST_SUITE_P(Routes, Abandoned,
                         ::testing::Values(AbandonCase{"new_file", "new.wav", false, OutputRoute::NewFile},
                                           AbandonCase{"in_place_renamed", "in.wav", false, OutputRoute::Rename},
                                           AbandonCase{"in_place_rewritten", "in.wav", true, OutputRoute::Rewrite},
                                           AbandonCase{"another_file_renamed", "other.wav", false,
                                                       OutputRoute::Rename}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

// The output's calls come in one order; any other is a fault of the
// program, which stops it at once rather than write where nothing was
// decided or leave a begun output half done.
TEST(OutputStates, CallsOutOfOrderStopTheProgram)
{
    ScratchDir dir;
    EXPECT_DEATH(
        {
            Output output;  // nothing decided
            EndingSignalsHeld held;
            outputCommit(output, held);
        },
        "");
    EXPECT_DEATH(
        {
            Output output;
            outputDecide(dir.file("new.wav").c_str(), nullptr, -1, output);
            outputAbandon(output);
            EndingSignalsHeld held;
            outputBegin(output, 10, held);  // abandoned: nothing to begin
        },
        "");
}

// An output that goes out of scope without being committed is abandoned:
// its new file never takes the name.
TEST(OutputStates, AnOutputNotCommittedLeavesNothing)
{
    ScratchDir dir;
    {
        Output output;
        outputDecide(dir.file("new.wav").c_str(), nullptr, -1, output);
        EndingSignalsHeld held;
        ASSERT_EQ(outputBegin(output, 10, held), 0);
        ASSERT_EQ(std::fwrite("0123456789", 1, 10, output.file), 10u);
    }
    EXPECT_TRUE(folderEntries(dir.path).empty());
}

}  // namespace
