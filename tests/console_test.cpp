// End-to-end tests of file names in any script, and of the report as a
// person at a terminal or console reads it, while files and pipes keep
// receiving the exact Shift_JIS bytes.
#include <gtest/gtest.h>

#include <cstdlib>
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

    if (testingWasiProgram()) {
        return;  // no conversion in place there
    }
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
    if (testingWasiProgram()) {
        GTEST_SKIP() << NO_IN_PLACE;
    }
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
    if (testingWasiProgram()) {
        GTEST_SKIP() << "the WASI build writes bytes only; its host decodes them";
    }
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
    if (testingWasiProgram()) {
        GTEST_SKIP() << "the WASI build writes bytes only; its host decodes them";
    }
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

// The helpers of the Windows ZIP, run under Wine beside a copy of the
// program. Names that cmd would read as commands (& ^ % ! and parentheses),
// spaces, Japanese and characters outside CP932 must each be converted, and
// no part of a name ever run.
const std::vector<std::string> HOSTILE_NAMES = {
    "bad&mkdir PWNED.wav", "100%.wav", "%PATH%.wav", "a^b!c!(d).wav", "録音 1.wav", "𠮷野.WAV", "한국어.wav",
};

class WindowsHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testingWindowsProgram()) {
            GTEST_SKIP() << "the Windows helpers run under Wine";
        }
        const std::filesystem::path program = programCommand().back();
        for (const char* name : {"sonvex.exe", "sonvex-drop.exe", "sonvex-folder.exe"}) {
            std::filesystem::copy_file(program.parent_path() / name, dir.file(name));
        }
        japanese = std::string(getenv("LC_ALL") ? getenv("LC_ALL") : "").rfind("ja", 0) == 0;
    }
    RunResult helper(const std::string& name, std::vector<std::string> args)
    {
        std::vector<std::string> words = {programCommand().front(), dir.file(name)};
        words.insert(words.end(), args.begin(), args.end());
        return runCommand(words, dir.path);
    }
    // The helper's own lines: Japanese on a Japanese system, else English.
    std::string text(const std::string& inJapanese, const std::string& inEnglish) const
    {
        return japanese ? sjis(inJapanese) : inEnglish;
    }
    ScratchDir dir;
    bool japanese = false;
};

// Each dropped file goes into NAME-sonvex.wav beside it; an existing one is
// kept, a failed conversion leaves nothing, and the status tells of the
// failure.
TEST_F(WindowsHelpers, DropTargetConvertsEachFileBesideIt)
{
    std::filesystem::create_directory(dir.file("sub"));
    std::vector<std::string> dropped;
    for (const auto& name : HOSTILE_NAMES) {
        fileWrite(dir.file("sub/" + name), pcmWav(1, 8000, 8, SAMPLES));
        dropped.push_back("sub\\" + name);
    }
    fileWrite(dir.file("bad.wav"), "RIFF");
    fileWrite(dir.file("kept.wav"), pcmWav(1, 8000, 8, SAMPLES));
    fileWrite(dir.file("kept-sonvex.wav"), "not to be replaced");
    dropped.insert(dropped.end(), {"bad.wav", "kept.wav"});

    const RunResult run = helper("sonvex-drop.exe", dropped);
    EXPECT_EQ(run.status, 255);
    for (const auto& name : HOSTILE_NAMES) {
        const std::string stem = name.substr(0, name.rfind('.'));
        EXPECT_TRUE(fileRead(dir.file("sub/" + stem + "-sonvex" + name.substr(name.rfind('.')))) == scrambled())
            << name;
    }
    EXPECT_FALSE(fileExists(dir.file("PWNED.wav")));
    EXPECT_FALSE(fileExists(dir.file("sub/PWNED.wav")));
    EXPECT_FALSE(fileExists(dir.file("bad-sonvex.wav")));
    EXPECT_EQ(fileRead(dir.file("kept-sonvex.wav")), "not to be replaced");
    EXPECT_NE(run.out.find(text("を変換できませんでした。", "Failed: ")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(text("がすでにあるため、変換しませんでした。", "exists already.")), std::string::npos);
}

// Names that Windows' own path handling would change: a trailing dot
// (trimmed, naming another file) and device names with an extension (COM1,
// AUX, CON: the serial port, the console). The helpers hand sonvex the exact
// name, so each reaches its own file; a device named as such is refused.
TEST_F(WindowsHelpers, DropTargetTakesEachNameExactly)
{
    for (const char* name : {"x.wav", "x.wav.", "con.wav", "COM1.wav", "aux.wav"}) {
        fileWrite(dir.file(name), pcmWav(1, 8000, 8, SAMPLES));
    }
    fileWrite(dir.file("x.wav"), "RIFF");  // converting it by mistake would fail
    const RunResult run = helper("sonvex-drop.exe", {"x.wav.", "con.wav", "COM1.wav", "aux.wav"});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* output : {"x-sonvex.wav", "con-sonvex.wav", "COM1-sonvex.wav", "aux-sonvex.wav"}) {
        EXPECT_TRUE(fileRead(dir.file(output)) == scrambled()) << output << "\n" << run.out;
    }
    EXPECT_EQ(fileRead(dir.file("x.wav")), "RIFF");

    const RunResult device = helper("sonvex-drop.exe", {"NUL"});
    EXPECT_EQ(device.status, 255);
    EXPECT_NE(device.out.find(text("NUL は Windows では装置の名前なので", "NUL is a device name on Windows")),
              std::string::npos)
        << device.out;
}

// A tree into another and back into a third, FROM with a trailing
// separator; a second run skips every file; the originals never change.
TEST_F(WindowsHelpers, FolderHelperMirrorsATreeAndBack)
{
    std::filesystem::create_directories(dir.file("元/sub (1)/日本語"));
    std::vector<std::string> names = {longPath()};  // past Windows' old limit of 260
    std::filesystem::create_directories(std::filesystem::path(dir.file("元/" + longPath())).parent_path());
    for (const auto& name : HOSTILE_NAMES) {
        names.push_back(name);
        names.push_back("sub (1)/日本語/" + name);
    }
    for (const auto& name : names) {
        fileWrite(dir.file("元/" + name), pcmWav(1, 8000, 8, SAMPLES));
    }
    fileWrite(dir.file("元/bad.wav"), "RIFF");
    fileWrite(dir.file("元/skip.wav"), pcmWav(1, 8000, 8, SAMPLES));
    std::filesystem::create_directory(dir.file("変換"));
    fileWrite(dir.file("変換/skip.wav"), "kept");

    EXPECT_EQ(helper("sonvex-folder.exe", {"元\\", "変換"}).status, 255);
    for (const auto& name : names) {
        EXPECT_TRUE(fileRead(dir.file("変換/" + name)) == scrambled()) << name;
    }
    EXPECT_FALSE(fileExists(dir.file("変換/bad.wav")));
    EXPECT_FALSE(fileExists(dir.file("PWNED.wav")));
    EXPECT_EQ(fileRead(dir.file("変換/skip.wav")), "kept");
    const std::string log = fileRead(dir.file("変換/sonvex-folder.log"));
    const std::string loggedFailure = japanese ? "bad.wav を変換できませんでした。" : "Failed: bad.wav";
    const std::string loggedSkip = japanese ? "skip.wav がすでにあるため" : "Skipped: skip.wav exists";
    const std::string loggedName = japanese ? "変換しました: sub (1)\\日本語\\𠮷野.WAV" : "Converted: sub (1)\\日本語\\𠮷野.WAV";
    for (const auto& line : {loggedFailure, loggedSkip, loggedName}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    const RunResult again = helper("sonvex-folder.exe", {"元", "変換"});
    EXPECT_EQ(again.status, 255);  // bad.wav fails again
    EXPECT_NE(again.out.find(text("変換 0 件、スキップ " + std::to_string(names.size() + 1) + " 件、失敗 1 件",
                                  "0 converted, " + std::to_string(names.size() + 1) + " skipped, 1 failed")),
              std::string::npos)
        << again.out;

    std::filesystem::remove(dir.file("変換/skip.wav"));
    EXPECT_EQ(helper("sonvex-folder.exe", {"変換", "戻し"}).status, 0);
    for (const auto& name : names) {
        EXPECT_TRUE(fileRead(dir.file("戻し/" + name)) == canonicalHeader(1, 8000, 8, 409601) + SAMPLES) << name;
        EXPECT_TRUE(fileRead(dir.file("元/" + name)) == pcmWav(1, 8000, 8, SAMPLES)) << name;
    }
}

// The same names found by the folder walk, and names a person could not
// read in the log as they are: control and direction characters are shown
// as <U+XXXX> there. A device named as FROM or TO is refused at once.
TEST_F(WindowsHelpers, FolderHelperTakesFoundNamesExactlyAndLogsThemReadably)
{
    std::filesystem::create_directory(dir.file("in"));
    const std::string reversed = "a\u202Eva.wav";
    for (const std::string name : {"COM1.wav", "aux.wav", "con.wav", reversed.c_str()}) {
        fileWrite(dir.file("in/" + name), pcmWav(1, 8000, 8, SAMPLES));
    }
    const RunResult run = helper("sonvex-folder.exe", {"in", "out"});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const std::string name : {"COM1.wav", "aux.wav", "con.wav", reversed.c_str()}) {
        EXPECT_TRUE(fileRead(dir.file("out/" + name)) == scrambled()) << name;
    }
    const std::string log = fileRead(dir.file("out/sonvex-folder.log"));
    EXPECT_NE(log.find("a<U+202E>va.wav"), std::string::npos) << log;
    EXPECT_EQ(log.find("\u202E"), std::string::npos) << log;

    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"in", "NUL"}, {"COM1", "out2"}}) {
        const RunResult device = helper("sonvex-folder.exe", {from, to});
        EXPECT_EQ(device.status, 255) << from << " " << to;
        EXPECT_NE(device.out.find(text("は Windows では装置の名前なので", "is a device name on Windows")),
                  std::string::npos)
            << device.out;
    }
    EXPECT_FALSE(fileExists(dir.file("out2")));
}

// A log that cannot be written is said, and the summary names none.
TEST_F(WindowsHelpers, FolderHelperSaysWhenItsLogCannotBeWritten)
{
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("out/sonvex-folder.log"));  // a folder in the log's place
    fileWrite(dir.file("in/𠮷.wav"), pcmWav(1, 8000, 8, SAMPLES));
    const RunResult run = helper("sonvex-folder.exe", {"in", "out"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fileRead(dir.file("out/𠮷.wav")) == scrambled());
    EXPECT_NE(run.out.find(text("に書き込めません。", "Cannot write the log")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(text("ログは書けませんでした。", "no log could be written")), std::string::npos) << run.out;

    // One '?' for a character Shift_JIS lacks, as in sonvex's own report.
    const RunResult dropped = helper("sonvex-drop.exe", {"in\\𠮷.wav"});
    EXPECT_NE(dropped.out.find("?-sonvex.wav"), std::string::npos) << dropped.out;
    EXPECT_EQ(dropped.out.find("?" "?-sonvex.wav"), std::string::npos) << dropped.out;
}

// TO inside FROM, in any spelling, would convert the outputs again on the
// next run: refused before anything is made.
TEST_F(WindowsHelpers, FolderHelperRefusesATargetInsideItsSource)
{
    std::filesystem::create_directory(dir.file("rec"));
    fileWrite(dir.file("rec/a.wav"), pcmWav(1, 8000, 8, SAMPLES));
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"rec", "rec\\out"}, {"rec\\", "REC\\Out\\"}, {"rec", "rec"}, {".", "out"}, {"rec", "rec\\a\\..\\b"}}) {
        const RunResult run = helper("sonvex-folder.exe", {from, to});
        EXPECT_EQ(run.status, 255) << from << " " << to;
        EXPECT_NE(run.out.find(text("の中にあります。", "is inside FROM")), std::string::npos) << run.out;
        EXPECT_EQ(folderEntries(dir.file("rec")), std::vector<std::string>{"a.wav"}) << from << " " << to;
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
}

// A drive root as FROM or TO: the paths below it are built without a
// doubled or missing separator. Wine maps a drive letter to a folder.
TEST_F(WindowsHelpers, FolderHelperTakesDriveRoots)
{
    const char* prefix = getenv("WINEPREFIX");
    if (prefix == nullptr) {
        GTEST_SKIP() << "needs WINEPREFIX, to map drive letters";
    }
    std::filesystem::create_directories(dir.file("drive from/sub"));
    std::filesystem::create_directory(dir.file("drive to"));
    fileWrite(dir.file("drive from/sub/a b.wav"), pcmWav(1, 8000, 8, SAMPLES));
    fileWrite(dir.file("drive from/top.wav"), pcmWav(1, 8000, 8, SAMPLES));
    const std::filesystem::path devices = std::filesystem::path(prefix) / "dosdevices";
    std::filesystem::create_directory_symlink(dir.file("drive from"), devices / "r:");
    std::filesystem::create_directory_symlink(dir.file("drive to"), devices / "s:");
    const RunResult run = helper("sonvex-folder.exe", {"R:\\", "S:\\"});
    std::filesystem::remove(devices / "r:");
    std::filesystem::remove(devices / "s:");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fileRead(dir.file("drive to/sub/a b.wav")) == scrambled());
    EXPECT_TRUE(fileRead(dir.file("drive to/top.wav")) == scrambled());  // in the root itself
    EXPECT_TRUE(fileExists(dir.file("drive to/sonvex-folder.log")));
}

}  // namespace
