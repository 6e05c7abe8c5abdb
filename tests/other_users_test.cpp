// End-to-end tests of what another user can plant where a run of root
// reads or writes: in a sticky folder that everyone may write (/tmp), a
// symbolic link, a file or a FIFO of another user is neither followed nor
// written, with the kernel's own protections (fs.protected_symlinks,
// protected_regular, protected_fifos) switched on and off. The other user
// is a throw-away user number with no account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

using namespace testsupport;

namespace {

const std::vector<std::string> PROTECTIONS = {"protected_symlinks", "protected_regular", "protected_fifos"};
const std::vector<int> DEBIANS_SETTINGS = {1, 2, 1};  // procps' 99-protect-links.conf

// Switches the kernel's three protections on (as Debian sets them) or off
// for as long as it lives, then back to what they were; `set` false where
// they cannot be set here.
struct KernelProtections {
    explicit KernelProtections(bool on)
    {
        for (size_t i = 0; i < PROTECTIONS.size(); ++i) {
            const std::string& name = PROTECTIONS[i];
            const int value = on ? DEBIANS_SETTINGS[i] : 0;
            std::ifstream now("/proc/sys/fs/" + name);
            int before = -1;
            set = static_cast<bool>(now >> before);
            if (!set) {
                return;
            }
            saved.push_back(before);
            set = std::system(("sysctl -q -w fs." + name + "=" + std::to_string(value) + " >/dev/null 2>&1").c_str()) == 0;
            if (!set) {
                return;
            }
        }
    }
    ~KernelProtections()
    {
        for (size_t i = 0; i < saved.size(); ++i) {
            (void)!std::system(("sysctl -q -w fs." + PROTECTIONS[i] + "=" + std::to_string(saved[i]) + " >/dev/null 2>&1")
                            .c_str());
        }
    }
    KernelProtections(const KernelProtections&) = delete;
    KernelProtections& operator=(const KernelProtections&) = delete;
    bool set = false;
    std::vector<int> saved;
};

struct PlantCase {
    const char* name;
    const char* plant;     // run in the folder that holds shared/ (sticky, 1777) and private/ (0700)
    const char* args;      // the run's arguments
    const char* refusal;   // the refusal's text, "" for a run that is not refused
    const char* unchanged; // a file whose content the run must not touch ("" for none)
    const char* absent;    // a file the run must not create ("" for none)
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class Planted : public ::testing::TestWithParam<std::tuple<PlantCase, int>> {};

// root converts into or out of a shared sticky folder where another user
// planted the name: refused with the usual text, nothing read, written or
// created through what was planted. The same entry of root's own is
// followed as any link is.
TEST_P(Planted, InASharedStickyFolderIsNeitherFollowedNorWritten)
{
    const auto& [c, protection] = GetParam();
    if (!testingPosixProgram() || geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant files of another user";
    }
    KernelProtections kernel(protection != 0);
    if (!kernel.set) {
        GTEST_SKIP() << "cannot set the kernel's protections here (sysctl)";
    }
    ScratchDir dir;
    const std::string wav = pcmWav(1, 8000, 8, overOneBlock());
    fileWrite(dir.file("in.wav"), wav);
    ASSERT_EQ(runShell("mkdir -m 1777 shared && mkdir -m 0700 private && printf secret > private/secret.wav && "
                       "chmod 600 private/secret.wav && " + std::string(c.plant),
                       dir.path)
                  .status,
              0);
    const std::string secret = fileRead(dir.file("private/secret.wav"));
    const RunResult run = runShell("timeout 20 $SONVEX " + std::string(c.args) + " >/dev/null 2>err; echo $?; cat err",
                                   dir.path);
    const std::string refusal = c.refusal;
    if (refusal.empty()) {
        EXPECT_EQ(run.out.substr(0, 2), "0\n") << run.out;
    } else {
        EXPECT_EQ(run.out.substr(0, 4), std::to_string(FAILED) + "\n") << run.out;
        EXPECT_NE(run.out.find(sjis(refusal)), std::string::npos) << run.out;
    }
    if (*c.unchanged) {
        EXPECT_EQ(fileRead(dir.file(c.unchanged)), std::string(c.unchanged) == "private/secret.wav" ? secret : "theirs");
    }
    if (*c.absent) {
        EXPECT_FALSE(fileExists(dir.file(c.absent)));
    }
}

std::string plantedName(const ::testing::TestParamInfo<std::tuple<PlantCase, int>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_protected" : "_unprotected");
}

INSTANTIATE_TEST_SUITE_P(
    StickyFolder, Planted,
    ::testing::Combine(
        ::testing::Values(
            PlantCase{"output_link_to_roots_file", "ln -s ../private/secret.wav shared/out.wav && chown -h 54321 shared/out.wav",
                      "in.wav shared/out.wav", "shared/out.wav をオープンできません.\n", "private/secret.wav", ""},
            PlantCase{"output_link_to_nowhere", "ln -s ../private/made.wav shared/out.wav && chown -h 54321 shared/out.wav",
                      "in.wav shared/out.wav", "shared/out.wav をオープンできません.\n", "", "private/made.wav"},
            PlantCase{"output_file_of_another_user", "printf theirs > shared/out.wav && chown 54321 shared/out.wav",
                      "in.wav shared/out.wav", "shared/out.wav をオープンできません.\n", "shared/out.wav", ""},
            PlantCase{"output_fifo_of_another_user", "mkfifo shared/out.wav && chown 54321 shared/out.wav",
                      "in.wav shared/out.wav", "shared/out.wav をオープンできません.\n", "", ""},
            PlantCase{"input_link_to_roots_file", "ln -s ../private/secret.wav shared/in.wav && chown -h 54321 shared/in.wav",
                      "shared/in.wav out.wav", " shared/in.wavをオープンできません.\n", "", "out.wav"},
            PlantCase{"input_fifo_of_another_user", "mkfifo shared/in.wav && chown 54321 shared/in.wav",
                      "shared/in.wav out.wav", " shared/in.wavをオープンできません.\n", "", "out.wav"},
            PlantCase{"roots_own_link_is_followed", "ln -s ../in.wav shared/link.wav", "shared/link.wav out.wav", "",
                      "", ""}),
        ::testing::Values(0, 1)),
    plantedName);

}  // namespace
