#include "file_replace.h"

#include <cstdio>

namespace {

constexpr const char* BACKUP_SUFFIX = ".sonvex-backup";

// The longest name most file systems take, in bytes.
constexpr size_t NAME_BYTES_AT_MOST = 255;

}  // namespace

std::string fileBackupName(const std::string& name)
{
    const std::string suffix = BACKUP_SUFFIX;
    if (name.size() + suffix.size() <= NAME_BYTES_AT_MOST) {
        return name + suffix;
    }
    uint64_t hash = 14695981039346656037u;  // FNV-1a of the whole name
    for (const char byte : name) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
    }
    char tag[24];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    size_t kept = NAME_BYTES_AT_MOST - suffix.size() - 17;
    // Cut where a character starts, so the start stays readable (UTF-8,
    // and WTF-8 on Windows).
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return name.substr(0, kept) + tag + suffix;
}
