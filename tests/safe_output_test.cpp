// End-to-end tests of outputs that are the report's own stream, a report
// reader that went away, file names with control bytes, and an existing
// output. Conversions in place have a file of their own (in_place_test).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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



struct ReportStreamCase {
    const char* name;
    const char* output;  // the output argument, as the refusal names it
    const char* script;  // sends the report to report.txt and the errors to errors.txt
    bool posixOnly;      // names a /dev path, which only POSIX systems have
};

void PrintTo(const ReportStreamCase& c, std::ostream* os) { *os << c.name; }

class ReportStreamAsOutput : public ::testing::TestWithParam<ReportStreamCase> {};

// The output is refused before it is opened: the report and the texts end
// up where they were sent, with no data bytes among them.
TEST_P(ReportStreamAsOutput, IsRefusedAndGetsNoData)
{
    const ReportStreamCase& c = GetParam();
    if (c.posixOnly && !testingPosixProgram()) {
        GTEST_SKIP() << "/dev paths are POSIX ones";
    }
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, TEN));
    const RunResult run = runShell(c.script, dir.path);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(fileRead(dir.file("report.txt")), console(fileLine("in.wav") + REPORT8 + timeLine("0.001")));
    EXPECT_EQ(fileRead(dir.file("errors.txt")),
              console(fmtLength(16) + dataLength(10) + c.output + " をオープンできません.\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReportStreamAsOutput,
    ::testing::Values(
        ReportStreamCase{"dev_stdout_to_a_file", "/dev/stdout", R"($SONVEX in.wav /dev/stdout >report.txt 2>errors.txt)", true},
        ReportStreamCase{"dev_stdout_to_a_pipe", "/dev/stdout",
                         R"(set -o pipefail; $SONVEX in.wav /dev/stdout 2>errors.txt | cat >report.txt)", true},
        ReportStreamCase{"dev_fd_1_to_a_file", "/dev/fd/1", R"($SONVEX in.wav /dev/fd/1 >report.txt 2>errors.txt)", true},
        ReportStreamCase{"named_file_that_stdout_goes_to", "report.txt",
                         R"($SONVEX in.wav report.txt >report.txt 2>errors.txt)", false},
        ReportStreamCase{"dev_stderr_to_a_file", "/dev/stderr", R"($SONVEX in.wav /dev/stderr >report.txt 2>errors.txt)", true},
        ReportStreamCase{"named_file_that_stderr_goes_to", "errors.txt",
                         R"($SONVEX in.wav errors.txt >report.txt 2>errors.txt)", false}),
    [](const auto& test) { return std::string(test.param.name); });

// The reader meets the report lines appended to its own input as a chunk,
// so only the refusal and the input's first bytes are certain: the input
// grew while it was read (the WASI build, with no other program in its
// sandbox, only sees at the output that the file is no longer as read).
TEST(ConsoleStreams, InputConvertedInPlaceWhileTheReportIsAppendedToItIsRefused)
{
    ScratchDir dir;
    const std::string input = pcmWav(1, 8000, 8, TEN);
    fileWrite(dir.file("in.wav"), input);
    const RunResult run = runShell(R"($SONVEX in.wav in.wav >>in.wav 2>errors.txt)", dir.path);
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(fileRead(dir.file("in.wav")).substr(0, input.size()), input);
    const std::string refusal =
        console(testingWasiProgram() ? "in.wav をオープンできません.\n"
                                     : "in.wav は読み込んでいる間にほかのプログラムが変更したので, 変換をやめました.\n");
    const std::string errors = fileRead(dir.file("errors.txt"));
    ASSERT_GE(errors.size(), refusal.size());
    EXPECT_EQ(errors.substr(errors.size() - refusal.size()), refusal);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"errors.txt", "in.wav"}));
}

TEST(ConsoleStreams, DevNullAsBothOutputAndReportIsAccepted)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "/dev/null is a POSIX device";
    }
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, TEN));
    const RunResult run = runShell(R"($SONVEX in.wav /dev/null >/dev/null 2>errors.txt)", dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fileRead(dir.file("errors.txt")), console(fmtLength(16) + dataLength(10)));
}

// A console stream closed at the start must not hand its descriptor to a
// file of the run, where report lines would land or the output be refused.
TEST(ConsoleStreams, ClosedConsoleStreamsLeaveTheOutputWhole)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "descriptors are closed through POSIX shells";
    }
    const std::string data = overOneBlock();
    for (const std::string closing : {">&-", "2>&-", "<&-", ">&- 2>&- <&-"}) {
        for (const std::string output : {"out.wav", "in.wav"}) {
            ScratchDir dir;
            fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, data));
            const RunResult run = runShell("$SONVEX in.wav " + output + " " + closing, dir.path);
            EXPECT_EQ(run.status, 0) << closing << " " << output;
            EXPECT_EQ(fileRead(dir.file(output)), convertedOverOneBlock(data)) << closing << " " << output;
        }
    }
}

// The report cannot be written, the conversion goes on: new output and in place.
TEST(ReportReaderGone, OutputIsCompleteAndTheRunSucceeds)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "pipes are set up through POSIX";
    }
    const std::string data = overOneBlock();
    RunSetup setup;
    setup.stdoutReaderGone = true;
    for (const std::string output : {"out.wav", "in.wav"}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, data));
        const RunResult run = runSonvex({"in.wav", output}, dir.path, setup);
        EXPECT_EQ(run.status, 0) << output;
        EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601))) << output;
        EXPECT_EQ(fileRead(dir.file(output)), convertedOverOneBlock(data)) << output;
    }
}

// A reader that opens the FIFO and leaves without reading: the data cannot
// all go into the pipe's buffer, so the write fails.
TEST(ReportReaderGone, OutputFifoWhoseReaderLeftFailsTheWrite)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "FIFOs are a POSIX matter";
    }
    ScratchDir dir;
    const std::string data = overOneBlock();
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, data));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = open(dir.file("pipe").c_str(), O_RDONLY);
        close(fd);
    });
    const RunResult run = runSonvex({"in.wav", "pipe"}, dir.path);
    reader.join();
    EXPECT_EQ(run.status, FAILED);
    EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(409601)) + sjis(WRITE_FAILED_TEXTS));
}

// Control bytes in the names become '?'; other bytes, UTF-8 here, stay.
TEST(PathsShown, ControlBytesAsQuestionMarks)
{
    if (!testingPosixProgram()) {
        GTEST_SKIP() << "Windows file names cannot hold control bytes";
    }
    ScratchDir dir;
    const std::string in = "in\x1b[31m\a\x7f\xe9\x9f\xb3.wav";
    const std::string inShown = "in?[31m??\xe9\x9f\xb3.wav";
    const std::string out = "out\t\x01.wav";
    const std::string outShown = "out??.wav";
    fileWrite(dir.file(in), pcmWav(1, 8000, 8, TEN));

    const RunResult converted = runSonvex({in, out}, dir.path);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.out, sjis("\nファイル名[") + inShown + sjis("]\n" + REPORT8 + timeLine("0.001") + "\n[") +
                                 inShown + sjis("] を [") + outShown + sjis("] へ変換しました.\n"));

    const RunResult missingInput = runSonvex({"no\x1b]0;x\a.wav", out}, dir.path);
    EXPECT_EQ(missingInput.status, FAILED);
    EXPECT_EQ(missingInput.err, console(" no?]0;x?.wavをオープンできません.\n"));

    const RunResult badOutput = runSonvex({in, "no\x1b[2J/out.wav"}, dir.path);
    EXPECT_EQ(badOutput.status, FAILED);
    EXPECT_EQ(badOutput.err, console(fmtLength(16) + dataLength(10) + "no?[2J/out.wav をオープンできません.\n"));
}

}  // namespace

namespace {

// An existing output longer than the result is cut to the result's length.
TEST(Output, ExistingLongerFileIsCutToLength)
{
    ScratchDir dir;
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, overOneBlock()));
    fileWrite(dir.file("out.wav"), patternBytes(3u << 20, 5));
    EXPECT_EQ(runSonvex({"in.wav", "out.wav"}, dir.path).status, 0);
    EXPECT_EQ(fileRead(dir.file("out.wav")), convertedOverOneBlock(overOneBlock()));
}

// Windows takes some names for devices (aux.wav, com1.wav, nul.wav): a run
// writes the file named or refuses, and never reports a file it did not
// write. Elsewhere they are plain names.
TEST(Output, NamesWindowsTakesForDevicesAreWrittenOrRefused)
{
    const std::string original = pcmWav(1, 8000, 8, TEN);
    for (const std::string name : {"aux.wav", "com1.wav", "nul.wav", "con.wav"}) {
        ScratchDir dir;
        fileWrite(dir.file("in.wav"), original);
        const RunResult run = runSonvex({"in.wav", name}, dir.path);
        if (run.status == 0) {
            EXPECT_EQ(fileRead(dir.file(name)), canonicalHeader(1, 8000, 8, 10) + TEN) << name;
        } else {
            EXPECT_EQ(run.status, FAILED) << name;
            EXPECT_EQ(run.err, console(fmtLength(16) + dataLength(10) + name + " をオープンできません.\n")) << name;
            EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"in.wav"}) << name;
        }
        if (!testingWindowsProgram()) {
            EXPECT_EQ(run.status, 0) << name << " is a plain name here";
        }
    }
}

}  // namespace
