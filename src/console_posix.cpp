#include "console.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

namespace {

// Whether the locale that the environment chooses writes UTF-8. Where that
// locale is not installed, its name tells (LANG=en_US.UTF-8 on a system
// without it still means a UTF-8 terminal). The process's own locale stays
// "C", so nothing else the program prints changes.
bool localeIsUtf8()
{
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    } else {
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name && *name) {
                break;
            }
        }
        const char* dot = name ? std::strchr(name, '.') : nullptr;
        utf8 = dot && (strncasecmp(dot, ".UTF-8", 6) == 0 || strncasecmp(dot, ".utf8", 5) == 0);
    }
    setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

StreamKind streamKindFind(FILE* stream)
{
    return isatty(fileno(stream)) && localeIsUtf8() ? StreamKind::Utf8Terminal : StreamKind::Bytes;
}

}  // namespace

StreamKind streamKindOf(FILE* stream)
{
    // Asking the locale costs far more than printing a line; a stream's
    // reader does not change during a run.
    static const StreamKind out = streamKindFind(stdout);
    static const StreamKind err = streamKindFind(stderr);
    return stream == stdout ? out : stream == stderr ? err : streamKindFind(stream);
}

void consoleWrite(FILE*, const std::string&) {}

std::string cp932Of(uint32_t)
{
    return std::string();
}
