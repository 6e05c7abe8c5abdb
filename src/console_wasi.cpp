// The WASI build writes its report as bytes only: its host (a browser page,
// a test runner) decodes them for display.
#include "console.h"

StreamKind streamKindOf(FILE*)
{
    return StreamKind::Bytes;
}

void consoleWrite(FILE*, const std::string&) {}

std::string cp932Of(uint32_t)
{
    return std::string();
}
