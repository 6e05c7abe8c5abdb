/* The least a program can do to convert a canonical WAVE file (a 44-byte
 * header, then the data; mono or stereo, 8 or 16 bits): one read of the
 * whole file into one buffer, each block reversed where it lies by swapping
 * frames from both ends, one write. The buffer is mapped for 2 MiB huge
 * pages from 2 MiB on and taken from the heap below. No report, no checks
 * beyond the header's layout, no care for the output's name. The benchmark
 * measures sonvex against it: the floor, on top of which sonvex's own work
 * (report, checks, safe output) is what costs.
 *
 *   reference IN.wav OUT.wav
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK_FRAMES 409600u
#define HUGE_PAGE ((size_t)2 << 20)

static uint8_t* bufferFor(size_t size)
{
    if (size < HUGE_PAGE) {
        return malloc(size);
    }
    size_t mapped = (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* buffer = mmap(NULL, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        return NULL;
    }
    madvise(buffer, mapped, MADV_HUGEPAGE);
    return buffer;
}

/* Frame i changes places with frame BLOCK_FRAMES - 1 - i. */
#define REVERSE(type)                                              \
    do {                                                           \
        type* frame = (type*)block;                                \
        for (size_t i = 0, j = BLOCK_FRAMES - 1; i < j; ++i, --j) { \
            type kept = frame[i];                                  \
            frame[i] = frame[j];                                   \
            frame[j] = kept;                                       \
        }                                                          \
    } while (0)

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0 || info.st_size < 44) {
        return 1;
    }
    size_t size = (size_t)info.st_size;
    uint8_t* file = bufferFor(size);
    if (!file) {
        return 1;
    }
    for (size_t got = 0; got < size;) { /* one call, unless the system splits it */
        ssize_t step = read(in, file + got, size - got);
        if (step <= 0) {
            return 1;
        }
        got += (size_t)step;
    }
    close(in);
    size_t channels = (size_t)(file[22] | (file[23] << 8));
    size_t frameBytes = channels * (size_t)((file[34] | (file[35] << 8)) / 8);
    if (frameBytes != 1 && frameBytes != 2 && frameBytes != 4) {
        return 1;
    }
    size_t frames = (size - 44) / frameBytes;
    for (size_t done = 0; frames > done + BLOCK_FRAMES; done += BLOCK_FRAMES) {
        uint8_t* block = file + 44 + done * frameBytes;
        if (frameBytes == 1) {
            REVERSE(uint8_t);
        } else if (frameBytes == 2) {
            REVERSE(uint16_t);
        } else {
            REVERSE(uint32_t);
        }
    }
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (size_t put = 0; out >= 0 && put < size;) {
        ssize_t step = write(out, file + put, size - put);
        if (step <= 0) {
            return 1;
        }
        put += (size_t)step;
    }
    return out >= 0 && close(out) == 0 ? 0 : 1;
}
