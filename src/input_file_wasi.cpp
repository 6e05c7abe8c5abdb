// Opening the input in the WASI sandbox: no locks to take, since no other
// program shares its files.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* inputOpen(const char* path, const char* outputPath, Output& output)
{
    const int fd = open(path, O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    if (outputPath) {
        outputDecide(outputPath, path, fd, output);
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
    }
    return file;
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
