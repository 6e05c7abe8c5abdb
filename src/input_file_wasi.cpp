// Opening the input in the WASI sandbox: no locks to take, since no other
// program shares its files. Seeking and sizing are the POSIX build's
// (input_file_descriptor_posix.cpp).
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"

namespace {

// Opens `path` for reading and reads what it is into `info`: a descriptor,
// or -1 (nothing left open) when it cannot be opened or is a folder.
int inputDescriptorOpen(const char* path, struct stat& info)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FILE* inputOpen(const char* path, const char* outputPath, Output& output, FileStamp&)
{
    struct stat info {};
    const int fd = inputDescriptorOpen(path, info);
    if (fd < 0) {
        msgErr(Msg::InOpenFailed, path);
        return nullptr;
    }
    if (outputPath) {
        outputDecide(outputPath, path, fd, output);
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        msgErr(Msg::InOpenFailed, path);
    }
    return file;
}

// No other program shares the sandbox's files: nothing can write one
// while it is read.
int inputClose(FILE* file, const char*, const FileStamp&)
{
    std::fclose(file);
    return 0;
}
