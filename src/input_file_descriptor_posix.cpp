// What the POSIX and the WASI builds do alike with the input: open it as a
// descriptor, and seek, tell and size the stream over it.
#include "input_file.h"
#include "input_file_posix.h"

#include <fcntl.h>
#include <unistd.h>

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

int fileSeekFrom(FILE* file, int64_t offset, int whence)
{
    return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t fileTell(FILE* file)
{
    return static_cast<int64_t>(ftello(file));
}

int fileRegularSize(FILE* file, uint64_t& size)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return 0;
}
