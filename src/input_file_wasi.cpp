// Opening the input in the WASI sandbox: no locks to take, since no other
// program shares its files. The descriptor calls are the POSIX build's
// (input_file_descriptor_posix.cpp).
#include "input_file.h"
#include "input_file_posix.h"

#include <unistd.h>

#include "messages.h"

FILE* inputOpen(const char* path, const char* outputPath, Output& output)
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
