#include "input_file.h"
#include "input_file_posix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a name is opened afresh because another run gave it a new file
// meanwhile (a conversion in place by renaming) before the run gives up.
constexpr int OPEN_ATTEMPTS = 100;

// Whether `path` (links followed) still names the open file `fd`.
bool nameHolds(const char* path, int fd)
{
    struct stat named {};
    struct stat opened {};
    return stat(path, &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Opens `path` once: the file, its output decided and, for a regular file,
// locked with the name checked to hold it still. 1 to try again (the name
// changed while the lock was awaited), 0 done, -1 refused.
int inputOpenOnce(const char* path, const char* outputPath, Output& output, FILE*& file)
{
    struct stat info {};
    const int fd = inputDescriptorOpen(path, info);
    if (fd < 0) {
        return -1;
    }
    if (outputPath) {
        outputDecide(outputPath, path, fd, output);
    }
    if (S_ISREG(info.st_mode)) {
        const bool inPlace = output.target == OutputTarget::InPlace;
        if (!fileLockWait(fd, inPlace ? LOCK_EX : LOCK_SH, INPUT_LOCK_WAIT_MS)) {
            close(fd);
            outputRelease(output);
            return -1;
        }
        // In place, the output name is looked at again under the lock: it
        // must still hold this very file.
        if (outputPath && inPlace) {
            outputDecide(outputPath, path, fd, output);
        }
        if (!nameHolds(path, fd) || (inPlace && output.target != OutputTarget::InPlace) || fstat(fd, &info) != 0) {
            close(fd);
            outputRelease(output);
            return 1;
        }
        output.stamp = fileStampOf(info);
    }
    file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        outputRelease(output);
        return -1;
    }
    return 0;
}

}  // namespace

FILE* inputOpen(const char* path, const char* outputPath, Output& output)
{
    FILE* file = nullptr;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const int result = inputOpenOnce(path, outputPath, output, file);
        if (result <= 0) {
            return result == 0 ? file : nullptr;
        }
    }
    return nullptr;
}
