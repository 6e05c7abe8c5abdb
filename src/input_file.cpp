/*
 * Builds an absolute seek and a stream's length on the platform's 64-bit seek and tell, preferring
 * the recorded size of a regular file over seeking.
 */
#include "input_file.h"

#include "messages.h"

void inputWaitingReport(const char* path)
{
    msgErr(Msg::LockWaiting, path);
}

int fileSeek(FILE* file, uint64_t position)
{
    if (position > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    return fileSeekFrom(file, static_cast<int64_t>(position), SEEK_SET);
}

int fileSize(FILE* file, uint64_t& size)
{
    if (fileRegularSize(file, size) == 0) {
        return 0;
    }
    const int64_t here = fileTell(file);
    if (here < 0) {
        return -1;
    }
    const int64_t end = fileSeekFrom(file, 0, SEEK_END) == 0 ? fileTell(file) : -1;
    // The old position is restored before the end is checked, so it comes back even when the end
    // is unknown.
    if (fileSeekFrom(file, here, SEEK_SET) != 0 || end < 0) {
        return -1;
    }
    size = static_cast<uint64_t>(end);
    return 0;
}
