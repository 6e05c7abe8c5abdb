/* The least a program can do to convert a canonical WAVE file (a 44-byte
 * header, then the data; mono or stereo, 8 or 16 bits): one read of the
 * whole file into one buffer, the block reversal in place, one write. No
 * report, no checks beyond the header's layout, no care for the output's
 * name. The benchmark measures sonvex against it, to see what sonvex's own
 * work (report, checks, safe output) costs on top of the floor.
 *
 *   reference IN.wav OUT.wav
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK_FRAMES 409600u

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
    uint8_t* file = malloc(size);
    if (!file || read(in, file, size) != (ssize_t)size) {
        return 1;
    }
    close(in);
    size_t channels = (size_t)(file[22] | (file[23] << 8));
    size_t frameBytes = channels * (size_t)((file[34] | (file[35] << 8)) / 8);
    if (frameBytes == 0 || frameBytes > 4) {
        return 1;
    }
    uint8_t* data = file + 44;
    size_t frames = (size - 44) / frameBytes;
    uint8_t* scratch = malloc(BLOCK_FRAMES * frameBytes);
    if (!scratch) {
        return 1;
    }
    for (size_t done = 0; frames > done + BLOCK_FRAMES; done += BLOCK_FRAMES) {
        uint8_t* block = data + done * frameBytes;
        memcpy(scratch, block, BLOCK_FRAMES * frameBytes);
        for (size_t i = 0; i < BLOCK_FRAMES; ++i) {
            memcpy(block + i * frameBytes, scratch + (BLOCK_FRAMES - 1 - i) * frameBytes, frameBytes);
        }
    }
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || write(out, file, size) != (ssize_t)size || close(out) != 0) {
        return 1;
    }
    return 0;
}
