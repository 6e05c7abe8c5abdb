// The file kit in the WASI sandbox: only random bytes are needed there.
#include "file_kit.h"

#include <unistd.h>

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
