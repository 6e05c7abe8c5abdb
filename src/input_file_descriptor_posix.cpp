// What the POSIX and the WASI builds do alike with the input: seek, tell
// and size the stream over its descriptor.
#include "input_file.h"

#include <sys/stat.h>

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
