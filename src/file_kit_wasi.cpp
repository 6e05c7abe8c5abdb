// The file kit in the WASI sandbox: random bytes, and streams moved in
// pieces the runtimes take.
#include "file_kit.h"

#include <unistd.h>

const size_t FILE_STREAM_PIECE_BYTES = size_t{16} << 20;

void randomBytes(void* bytes, size_t count)
{
    auto* at = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const size_t step = count < 256 ? count : 256;  // getentropy's limit
        if (getentropy(at, step) != 0) {
            break;
        }
        at += step;
        count -= step;
    }
}
