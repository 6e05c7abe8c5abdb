// End-to-end tests of file names in any script, and of the report as a
// person at a terminal or console reads it, while files and pipes keep
// receiving the exact Shift_JIS bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support.h"

using namespace testsupport;

namespace {

// One frame more than a block, so the first block is reversed.
const std::string SAMPLES = overOneBlock();
const std::string REPORT8 = fmtReport(1, 1, 8000, 8000, 1, 8);

std::string scrambled()
{
    return convertedOverOneBlock(SAMPLES);
}

uint64_t inodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// The report of a converted file whose name the report shows as `shown`.
std::string reportBytes(const std::string& shownIn, const std::string& shownOut)
{
    return console("\nファイル名[") + shownIn + console("]\n" + REPORT8 + timeLine("51.200") + "\n[") + shownOut +
           console("] を [") + shownOut + console("] へ変換しました.\n");
}

class AnyName : public ::testing::TestWithParam<std::string> {};

// A name in any script, or in a folder with a Japanese name, converts as a
// new output and then in place; in place means a new file takes the name,
// and nothing else is left beside it.
// The report shows the name in CP932 from the Windows build, one '?' for
// each character CP932 lacks.
TEST_P(AnyName, ConvertsAsANewOutputAndInPlace)
{
    ScratchDir dir;
    const std::string name = GetParam();
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    fileWrite(dir.file("in.wav"), pcmWav(1, 8000, 8, SAMPLES));

    const RunResult created = runSonvex({"in.wav", name}, dir.path);
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(fileRead(dir.file(name)) == scrambled());

    fileWrite(dir.file(name), pcmWav(1, 8000, 8, SAMPLES));
    const uint64_t before = inodeOf(dir.file(name));
    const std::vector<std::string> entries = folderEntries(std::filesystem::path(dir.file(name)).parent_path());
    const RunResult inPlace = runSonvex({name, name}, dir.path);
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_TRUE(fileRead(dir.file(name)) == scrambled());
    if (!testingUnderEmulation()) {  // an emulator hides the file flags: the file is then rewritten
        EXPECT_NE(inodeOf(dir.file(name)), before) << "not renamed over";
    }
    EXPECT_EQ(folderEntries(std::filesystem::path(dir.file(name)).parent_path()), entries);
    EXPECT_EQ(inPlace.out, reportBytes(nameInReport(name), nameInReport(name)));
}

// Six folders of 45 characters: a path longer than Windows' old limit of 260.
std::string longPath()
{
    std::string path;
    for (int i = 0; i < 6; ++i) {
        path += "録音のフォルダ-" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz0123456789/";
    }
    return path + "長い.wav";
}

// Readable case names, in the order of the names below, for ctest -R.
std::string anyNameCase(const ::testing::TestParamInfo<std::string>& test)
{
    static const char* const CASES[] = {"japanese", "japanese_folder", "korean",  "outside_cp932",
                                        "emoji",    "accented",        "symbols", "path_past_260"};
    return CASES[test.index];
}

INSTANTIATE_TEST_SUITE_P(Names, AnyName,
                         ::testing::Values("録音.wav", "日本語のフォルダ/録音.wav", "한국어.wav", "𠮷野.wav",
                                           "音楽🎵.wav", "café.wav", "Ünïcødé ①.wav", longPath()),
                         anyNameCase);

// "café" is never taken for "cafe" (as a code page's best fit would).
TEST(Names, AccentedNameIsNotItsPlainLookAlike)
{
    ScratchDir dir;
    const std::string plain = pcmWav(1, 8000, 8, patternBytes(409601, 7));
    fileWrite(dir.file("cafe.wav"), plain);
    fileWrite(dir.file("café.wav"), pcmWav(1, 8000, 8, SAMPLES));
    const RunResult run = runSonvex({"café.wav", "café.wav"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileRead(dir.file("café.wav")) == scrambled());
    EXPECT_TRUE(fileRead(dir.file("cafe.wav")) == plain);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"cafe.wav", "café.wav"}));
    EXPECT_EQ(run.out, reportBytes(nameInReport("café.wav"), nameInReport("café.wav")));
}

// The whole report, both streams in program order, as readable text.
std::string readableReport(const std::string& in, const std::string& out)
{
    return fileLine(in) + fmtLength(16) + REPORT8 + dataLength(409601) + timeLine("51.200") + doneLine(in, out);
}

// On a terminal whose locale is UTF-8 the report arrives as characters; the
// same run in the C locale, or into a pipe, keeps the Shift_JIS bytes.
TEST(Terminal, UnderAUtf8LocaleShowsCharactersOtherwiseShiftJis)
{
    if (testingWindowsProgram()) {
        GTEST_SKIP() << "POSIX locales; the Windows console has its own test";
    }
    ScratchDir dir;
    fileWrite(dir.file("録音.wav"), pcmWav(1, 8000, 8, SAMPLES));
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=en_US.UTF-8"}) {
        const RunResult run = runInTerminal({"録音.wav", "out.wav"}, dir.path, {locale});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.both, readableReport("録音.wav", "out.wav")) << locale;
    }
    const RunResult plain = runInTerminal({"録音.wav", "out.wav"}, dir.path, {"LC_ALL=C"});
    EXPECT_EQ(plain.both, sjis("\nファイル名[") + "録音.wav" +
                              sjis("]\n" + fmtLength(16) + REPORT8 + dataLength(409601) + timeLine("51.200") + "\n[") +
                              "録音.wav" + sjis("] を [out.wav] へ変換しました.\n"));
    RunSetup merged;
    merged.merged = true;
    const RunResult piped = runSonvex({"in.wav", "out.wav"}, dir.path, merged);
    EXPECT_EQ(piped.status, FAILED);
    EXPECT_EQ(piped.both, sjis(" in.wavをオープンできません.\n"));
}

// Control characters in a name, the C1 ones (which some terminals obey as
// commands) and bytes that are not UTF-8 included, reach a terminal as '?'.
TEST(Terminal, ControlCharactersAndStrayBytesInNamesAreQuestionMarks)
{
    if (testingWindowsProgram()) {
        GTEST_SKIP() << "Windows file names cannot hold control characters";
    }
    ScratchDir dir;
    const std::string name = "in\x1b[2J\xc2\x9b" "31m\xff\xe9\x8c\xb2.wav";
    fileWrite(dir.file(name), pcmWav(1, 8000, 8, SAMPLES));
    const RunResult run = runInTerminal({name, "out.wav"}, dir.path, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.both, readableReport("in?[2J?31m?録.wav", "out.wav"));
}

// The Windows build at a console: the texts and the names in full, whatever
// the system code page. (Wine's console draws a character beyond U+FFFF as
// two replacement characters, so the names here stay within U+FFFF.)
TEST(Terminal, WindowsConsoleShowsCharactersAndWholeNames)
{
    if (!testingWindowsProgram()) {
        GTEST_SKIP() << "the Windows build's console";
    }
    ScratchDir dir;
    for (const std::string name : {"録音.wav", "한국어 café.wav"}) {
        fileWrite(dir.file(name), pcmWav(1, 8000, 8, SAMPLES));
        const RunResult run = runInTerminal({name, "out.wav"}, dir.path, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.both, readableReport(name, "out.wav")) << name;
    }
}

// The batch files of the Windows ZIP, run by Wine's cmd beside a copy of
// the program, on names of several scripts, an upper-case .WAV and a file
// that is not WAVE.
class WindowsScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testingWindowsProgram()) {
            GTEST_SKIP() << "the Windows batch files run under Wine's cmd";
        }
        const std::vector<std::string> words = programCommand();
        std::filesystem::copy_file(words.back(), dir.file("sonvex.exe"));
        for (const char* script : {"sonvex-drop.cmd", "sonvex-folder.cmd"}) {
            std::filesystem::copy_file(std::string(SONVEX_WINDOWS_SCRIPTS) + "/" + script, dir.file(script));
        }
    }
    RunResult cmd(std::vector<std::string> args)
    {
        std::vector<std::string> words = {programCommand().front(), "cmd", "/c"};
        words.insert(words.end(), args.begin(), args.end());
        return runCommand(words, dir.path);
    }
    ScratchDir dir;
};

// Each dropped file goes into NAME-sonvex.wav beside it; an existing one is
// never replaced, a failed conversion leaves nothing, and the window waits
// for a key at the end.
TEST_F(WindowsScripts, DropTargetConvertsEachFileBesideIt)
{
    std::filesystem::create_directory(dir.file("録音"));
    const std::vector<std::string> names = {"録音/声 1.wav", "𠮷野.WAV", "한국어.wav"};
    for (const auto& name : names) {
        fileWrite(dir.file(name), pcmWav(1, 8000, 8, SAMPLES));
    }
    fileWrite(dir.file("bad.wav"), "RIFF");
    fileWrite(dir.file("kept.wav"), pcmWav(1, 8000, 8, SAMPLES));
    fileWrite(dir.file("kept-sonvex.wav"), "not to be replaced");

    const RunResult run = cmd({"sonvex-drop.cmd", "録音\\声 1.wav", "𠮷野.WAV", "한국어.wav", "bad.wav", "kept.wav"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fileRead(dir.file("録音/声 1-sonvex.wav")) == scrambled());
    EXPECT_TRUE(fileRead(dir.file("𠮷野-sonvex.WAV")) == scrambled());
    EXPECT_TRUE(fileRead(dir.file("한국어-sonvex.wav")) == scrambled());
    EXPECT_FALSE(fileExists(dir.file("bad-sonvex.wav")));
    EXPECT_EQ(fileRead(dir.file("kept-sonvex.wav")), "not to be replaced");
    // cmd's own prompt, in the language of the system.
    const bool paused = run.out.find("Press any key") != std::string::npos ||
                        run.out.find(sjis("何かキーを押して")) != std::string::npos;
    EXPECT_TRUE(paused) << "the window would close at once";
}

// A folder tree into another, and back into a third: case-insensitive .wav,
// spaces and Japanese names; existing outputs skipped, failures removed,
// both in the log; the originals never touched.
TEST_F(WindowsScripts, FolderScriptMirrorsATreeAndBack)
{
    std::filesystem::create_directories(dir.file("元/sub dir/日本語"));
    const std::vector<std::string> names = {"a b.wav", "sub dir/録音.wav", "sub dir/日本語/UPPER.WAV"};
    for (const auto& name : names) {
        fileWrite(dir.file("元/" + name), pcmWav(1, 8000, 8, SAMPLES));
    }
    fileWrite(dir.file("元/bad.wav"), "RIFF");
    fileWrite(dir.file("元/skip.wav"), pcmWav(1, 8000, 8, SAMPLES));
    std::filesystem::create_directory(dir.file("変換"));
    fileWrite(dir.file("変換/skip.wav"), "kept");

    EXPECT_EQ(cmd({"sonvex-folder.cmd", "元", "変換"}).status, 0);
    for (const auto& name : names) {
        EXPECT_TRUE(fileRead(dir.file("変換/" + name)) == scrambled()) << name;
    }
    EXPECT_FALSE(fileExists(dir.file("変換/bad.wav")));
    EXPECT_EQ(fileRead(dir.file("変換/skip.wav")), "kept");
    const std::string log = fileRead(dir.file("変換.log"));
    EXPECT_NE(log.find("failed: bad.wav"), std::string::npos) << log;
    EXPECT_NE(log.find("exists, skipped: skip.wav"), std::string::npos) << log;

    EXPECT_EQ(cmd({"sonvex-folder.cmd", "変換", "戻し"}).status, 0);
    for (const auto& name : names) {
        EXPECT_TRUE(fileRead(dir.file("戻し/" + name)) == canonicalHeader(1, 8000, 8, 409601) + SAMPLES) << name;
        EXPECT_TRUE(fileRead(dir.file("元/" + name)) == pcmWav(1, 8000, 8, SAMPLES)) << name;
    }
}

}  // namespace
