// Carrying a file's attributes to the new file that replaces it, on Linux:
// owner, group, mode with set-ID bits, extended attributes (ACLs and file
// capabilities among them), inode flags, project ID and extent-size hint.
#include "file_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* CAPABILITY = "security.capability";

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The extended attributes of an open file, names and values, sorted by name
// (ACLs and file capabilities are among them); false where they cannot all
// be read.
bool attributesRead(int fd, Attributes& attributes)
{
    attributes.clear();
    ssize_t listed = flistxattr(fd, nullptr, 0);
    if (listed < 0) {
        return errno == ENOTSUP;  // a file system without them: there are none
    }
    std::vector<char> names(static_cast<size_t>(listed) + 1);
    listed = flistxattr(fd, names.data(), names.size());
    if (listed < 0) {
        return false;
    }
    for (size_t at = 0; at < static_cast<size_t>(listed); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t length = fgetxattr(fd, name, nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        length = length > 0 ? fgetxattr(fd, name, value.data(), value.size()) : length;
        if (length < 0) {
            return false;
        }
        value.resize(static_cast<size_t>(length));
        attributes.emplace_back(name, value);
    }
    std::sort(attributes.begin(), attributes.end());
    return true;
}

const std::string* attributeFind(const Attributes& attributes, const std::string& name)
{
    for (const auto& attribute : attributes) {
        if (attribute.first == name) {
            return &attribute.second;
        }
    }
    return nullptr;
}

// The inode flags a user may set (chattr: no dump, no atime, no copy on
// write, compression...) and the extended flags with project ID and
// extent-size hints. Append-only and immutable files are refused before.
struct Flags {
    bool known = false;
    int flags = 0;
    bool extendedKnown = false;
    struct fsxattr extended {};
    bool unknowable = false;  // the file system may have them, but they cannot be read here
};

// An error that means the file system has no such flags, rather than that
// they cannot be read here (an emulator that does not pass the call on).
bool flagsAbsent(int error)
{
    return error == ENOTTY || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

constexpr int CARRIED_FLAGS = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                              FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL
#if defined(FS_DAX_FL)
                              | FS_DAX_FL
#endif
    ;
constexpr unsigned NOT_CARRIED_XFLAGS = FS_XFLAG_HASATTR | FS_XFLAG_APPEND | FS_XFLAG_IMMUTABLE;

Flags flagsRead(int fd)
{
    Flags flags;
    flags.known = ioctl(fd, FS_IOC_GETFLAGS, &flags.flags) == 0;
    flags.unknowable = !flags.known && !flagsAbsent(errno);
    flags.flags &= CARRIED_FLAGS;
    flags.extendedKnown = ioctl(fd, FS_IOC_FSGETXATTR, &flags.extended) == 0;
    flags.unknowable = flags.unknowable || (!flags.extendedKnown && !flagsAbsent(errno));
    flags.extended.fsx_xflags &= ~NOT_CARRIED_XFLAGS;
    return flags;
}

bool flagsSame(const Flags& a, const Flags& b)
{
    if (a.unknowable || b.unknowable) {
        return false;  // a new file could lose them unseen: the file is rewritten instead
    }
    const bool plain = (a.known ? a.flags : 0) == (b.known ? b.flags : 0);
    const struct fsxattr none {};
    const struct fsxattr& x = a.extendedKnown ? a.extended : none;
    const struct fsxattr& y = b.extendedKnown ? b.extended : none;
    return plain && x.fsx_xflags == y.fsx_xflags && x.fsx_extsize == y.fsx_extsize &&
           x.fsx_projid == y.fsx_projid && x.fsx_cowextsize == y.fsx_cowextsize;
}

// Some flags (no copy on write, extent sizes) only take on an empty file.
void flagsCarry(int targetFd, int newFd)
{
    const Flags wanted = flagsRead(targetFd);
    Flags present = flagsRead(newFd);
    if (wanted.extendedKnown && present.extendedKnown && !flagsSame(wanted, present)) {
        struct fsxattr extended = present.extended;
        extended.fsx_xflags = (present.extended.fsx_xflags & NOT_CARRIED_XFLAGS) | wanted.extended.fsx_xflags;
        extended.fsx_extsize = wanted.extended.fsx_extsize;
        extended.fsx_projid = wanted.extended.fsx_projid;
        extended.fsx_cowextsize = wanted.extended.fsx_cowextsize;
        ioctl(newFd, FS_IOC_FSSETXATTR, &extended);
        present = flagsRead(newFd);
    }
    if (wanted.known && present.known && present.flags != wanted.flags) {
        int all = 0;
        if (ioctl(newFd, FS_IOC_GETFLAGS, &all) == 0) {
            all = (all & ~CARRIED_FLAGS) | wanted.flags;
            ioctl(newFd, FS_IOC_SETFLAGS, &all);
        }
    }
}

}  // namespace

// Append-only and immutable: the file or the folder may not be rewritten or
// have its names changed.
bool flagsForbidReplacing(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

std::string capabilityOf(int fd)
{
    char value[256];
    const ssize_t length = fgetxattr(fd, CAPABILITY, value, sizeof value);
    return length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
}

namespace {

bool capabilitySet(int fd, const std::string& value)
{
    return value.empty() || fsetxattr(fd, CAPABILITY, value.data(), value.size(), 0) == 0;
}


// Whether the new file carries everything the old one has: owner, group,
// mode with set-ID bits, every extended attribute, the flags.
bool attributesMatch(int targetFd, int newFd)
{
    struct stat target {};
    struct stat made {};
    Attributes wanted;
    Attributes present;
    return fstat(targetFd, &target) == 0 && fstat(newFd, &made) == 0 && made.st_uid == target.st_uid &&
           made.st_gid == target.st_gid && (made.st_mode & 07777) == (target.st_mode & 07777) &&
           attributesRead(targetFd, wanted) && attributesRead(newFd, present) && wanted == present &&
           flagsSame(flagsRead(targetFd), flagsRead(newFd));
}

}  // namespace

// Gives the new file everything the old one has, then checks it. The order
// matters: the flags while the file is empty; attributes that the old file
// lacks (an ACL inherited from the folder's default ACL) removed before
// the owner changes; then the owner, which clears set-ID bits and file
// capabilities; then the attributes; the mode last. Nothing gives anyone
// access to the new file beyond its maker until the old file's own
// permissions are in place.
bool attributesCarry(int targetFd, int newFd)
{
    struct stat target {};
    struct stat made {};
    Attributes wanted;
    Attributes present;
    if (fstat(targetFd, &target) != 0 || !attributesRead(targetFd, wanted) || !attributesRead(newFd, present)) {
        return false;
    }
    flagsCarry(targetFd, newFd);
    for (const auto& [name, value] : present) {
        if (!attributeFind(wanted, name)) {
            fremovexattr(newFd, name.c_str());
        }
    }
    if (fstat(newFd, &made) == 0 && (made.st_uid != target.st_uid || made.st_gid != target.st_gid)) {
        (void)!fchown(newFd, target.st_uid, target.st_gid);
    }
    attributesRead(newFd, present);
    for (const auto& [name, value] : wanted) {
        const std::string* has = attributeFind(present, name);
        if (!has || *has != value) {
            fsetxattr(newFd, name.c_str(), value.data(), value.size(), 0);
        }
    }
    (void)!fchmod(newFd, target.st_mode & 07777);
    return attributesMatch(targetFd, newFd);
}

// Rewrite: the set-ID bits and file capability that writing strips must be
// put back after, which only the owner (set-ID) or root may do; refused
// before anything is written where the runner may not.
bool privilegesRestorable(const struct stat& target, const std::string& capability)
{
    const uid_t runner = geteuid();
    const bool setId = (target.st_mode & (S_ISUID | S_ISGID)) != 0;
    return (!setId || runner == 0 || runner == target.st_uid) && (capability.empty() || runner == 0);
}

// Puts back what writing stripped; only what differs, as a teammate may
// write the file but not change its mode.
bool privilegesRestore(int fd, unsigned mode, const std::string& capability)
{
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    const bool capabilityKept = capabilityOf(fd) == capability ||
                                capabilitySet(fd, capability);
    return capabilityKept && ((now.st_mode & 07777) == mode || fchmod(fd, static_cast<mode_t>(mode)) == 0);
}
