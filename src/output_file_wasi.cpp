// New files and existing ones alike: the result goes to a temporary in the
// output's folder and is renamed onto the name once whole, so the name never
// holds half a result. A character device that the runtime lets through
// (/dev/null, for a run that only reports) is written as it is.
#include "output_file.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "file_replace.h"

namespace {

// The output's folder as a prefix ("" for the current one).
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

OutputTarget outputTargetFind(const char* path, const char*, intptr_t input, Output& output)
{
    struct stat named {};
    if (stat(path, &named) != 0) {
        return errno == ENOENT ? OutputTarget::Free : OutputTarget::Unusable;
    }
    output.os.device = static_cast<uint64_t>(named.st_dev);
    output.os.inode = static_cast<uint64_t>(named.st_ino);
    // The file the report goes to would mix report and data.
    for (const int stream : {1, 2}) {
        struct stat report {};
        if (fstat(stream, &report) == 0 && S_ISREG(report.st_mode) && report.st_dev == named.st_dev &&
            report.st_ino == named.st_ino) {
            return OutputTarget::Unusable;
        }
    }
    struct stat opened {};
    if (input >= 0 && fstat(static_cast<int>(input), &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        return OutputTarget::InPlace;
    }
    return S_ISREG(named.st_mode)   ? OutputTarget::OtherFile
           : S_ISCHR(named.st_mode) ? OutputTarget::Stream
                                    : OutputTarget::Unusable;
}

OutputOutcome outputDirectBegin(Output& output)
{
    if (output.route == OutputRoute::Stream) {
        output.file = std::fopen(output.path.c_str(), "wb");
        return output.file ? OutputOutcome::Done : OutputOutcome::Refused;
    }
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS && !output.file; ++attempt) {
        output.os.tempName = folderOf(output.path) + fileTempName(".tmp");
        output.file = std::fopen(output.os.tempName.c_str(), "wbx");
    }
    if (!output.file) {
        output.os.tempName.clear();
        return OutputOutcome::Refused;
    }
    return OutputOutcome::Done;
}

OutputOutcome outputDirectCommit(Output& output, const EndingSignalsHeld&)
{
    const bool written = outputFlushed(output) && fsync(fileno(output.file)) == 0;
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    if (!written || !closed) {
        return OutputOutcome::WriteFailed;
    }
    // A new file takes a name that is still free; an existing one is
    // replaced only while the name holds the file that was decided.
    struct stat named {};
    const bool present = stat(output.path.c_str(), &named) == 0;
    const bool unchanged = output.target == OutputTarget::Free
                               ? !present
                               : present && static_cast<uint64_t>(named.st_dev) == output.os.device &&
                                     static_cast<uint64_t>(named.st_ino) == output.os.inode;
    if (!unchanged || std::rename(output.os.tempName.c_str(), output.path.c_str()) != 0) {
        return OutputOutcome::Refused;
    }
    output.os.tempName.clear();
    return OutputOutcome::Done;
}

void outputDirectAbandon(Output& output)
{
    if (!output.os.tempName.empty()) {
        std::remove(output.os.tempName.c_str());
        output.os.tempName.clear();
    }
}

void outputPlatformClose(Output&) {}
