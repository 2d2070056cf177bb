/*
 * Checks, reads and removes local files. The name checks go by path, while ReadFileText reads
 * through RegularFile, which opens the path once, refuses anything that is not a regular file and
 * then takes size and bytes only from that descriptor. DeleteFolderTree opens the parent of the
 * folder and walks down through RemoveEntry by descriptors, so nothing below the parent is reached
 * through a symbolic link. Files are read as UTF-8 and open or read failures become ScriptError.
 */
#include "common/Files.h"

#include "common/Blanks.h"
#include "common/Events.h"
#include "common/ScriptError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

bool HasAllowedExtension(const QString& path, const QString& list) {
    // Only the text after the last dot counts: "a.tar.GZ" gives "gz", and a name with no dot or
    // ending in a dot has no extension and is refused.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? path.mid(dot + 1).toLower() : QString();
    if (extension.isEmpty())
        return false;
    // Entries are compared trimmed and in lower case, so " PNG " in the list matches "x.png".
    for (const QString& entry : list.toLower().split(u'|')) {
        const QString trimmed = TrimBlanks(entry);
        if (!trimmed.isEmpty() && trimmed == extension)
            return true;
    }
    return false;
}

bool FileExists(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    // A path ending in "/" has an empty last part and is refused like a dot name.
    const QString name = path.section(u'/', -1);
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    struct stat info {};
    // stat follows links, so a link to a regular file passes and a link to a folder or device does
    // not.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
}

bool IsAllowedFile(const QString& path, const QString& list) {
    const bool allowed = HasAllowedExtension(path, list);
    const bool exists = FileExists(path);
    return allowed && exists;
}

QString ReadFileText(const QString& path) {
    RegularFile file;
    if (!file.open(path)) {
        // A path that names something other than a regular file, or is gone, is reported as not
        // found; any other open failure as denied.
        const bool missing = file.notRegular() || !QFile::exists(path);
        throw ScriptError(
            missing ? ScriptErrorNumber::FileNotFound : ScriptErrorNumber::PermissionDenied,
            missing ? QStringLiteral("File not found") : QStringLiteral("Permission denied"));
    }
    QByteArray bytes;
    if (!file.readAll(bytes))
        throw ScriptError(ScriptErrorNumber::FileIo, QStringLiteral("Device I/O error"));
    return QString::fromUtf8(bytes);
}

RegularFile::~RegularFile() {
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_notRegular(other.m_notRegular),
      m_error(other.m_error) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this check close() would shut the very descriptor being kept.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_notRegular = other.m_notRegular;
        m_error = other.m_error;
    }
    return *this;
}

bool RegularFile::open(const QString& path) {
    close();
    m_notRegular = false;
    m_error = 0;
    m_size = 0;
    // Such a path cannot reach the system intact, so it is treated as missing.
    if (path.isEmpty() || path.contains(QChar(0))) {
        m_error = ENOENT;
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = S_ISREG(info.st_mode) ? errno : ENOENT;
        m_notRegular = !S_ISREG(info.st_mode);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // The size comes from the open descriptor, not from the path.
    m_size = qint64(info.st_size);
    return true;
}

void RegularFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString RegularFile::errorString() const {
    if (m_notRegular)
        return QStringLiteral("Not a regular file");
    // With no recorded error the text of EBADF is given.
    return QString::fromLocal8Bit(::strerror(m_error ? m_error : EBADF));
}

qint64 RegularFile::read(char* data, qint64 max) {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    for (;;) {
        // A read cut short by a signal is repeated; any other failure is recorded for
        // errorString().
        const ssize_t n = ::read(m_fd, data, size_t(max));
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

qint64 RegularFile::readAt(qint64 offset, char* data, qint64 max) const {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::pread(m_fd, data, size_t(max), off_t(offset));
        // readAt is const, so it leaves m_error alone and reports only through errno.
        if (n >= 0 || errno != EINTR)
            return qint64(n);
    }
}

bool RegularFile::readAll(QByteArray& bytes) {
    bytes.clear();
    // The length at open time is only a hint: the file may grow or shrink meanwhile.
    bytes.resize(qsizetype(std::max<qint64>(m_size, 0)) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + std::max<qsizetype>(bytes.size() / 2, 64 * 1024));
        const qint64 n = read(bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        filled += qsizetype(n);
    }
    bytes.truncate(filled);
    return true;
}

namespace {

// Removes `name` inside the folder open as `parentFd`. Folders are opened without
// following links, so a link always goes as a link and its target is never entered.
void RemoveEntry(int parentFd, const char* name, bool letEventsRun) {
    // When the name is not a folder, or is a link, which O_NOFOLLOW refuses, it is unlinked as a
    // file.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // A folder without write or search rights for its owner keeps its entries; give them back.
    ::fchmod(fd, S_IRWXU);
    // The listing gets its own copy of the descriptor because closedir closes it, while fd is
    // still needed for fstatat and unlinkat.
    const int listFd = ::dup(fd);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing && listFd >= 0)
        ::close(listFd);
    if (listing) {
        // Each entry is seen once by the listing; one that cannot be removed is passed by.
        while (const dirent* entry = ::readdir(listing)) {
            const char* child = entry->d_name;
            if (qstrcmp(child, ".") == 0 || qstrcmp(child, "..") == 0)
                continue;
            struct stat info {};
            // Only a real folder, not a link to one, is descended into.
            if (::fstatat(fd, child, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                RemoveEntry(fd, child, letEventsRun);
            else
                ::unlinkat(fd, child, 0);
            if (letEventsRun)
                LetPendingEventsRun();
        }
        ::closedir(listing);
    }
    ::close(fd);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

QString WithoutTrailingSlashes(QString path) {
    // A lone "/" is kept; "a//" becomes "a".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void DeleteFolderTree(const QString& folder, DuringDelete events) {
    const bool letEventsRun = events == DuringDelete::LetEventsRun;
    if (letEventsRun)
        LetPendingEventsRun();
    const QString path = WithoutTrailingSlashes(folder);
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/tmp/x" gives parent "/tmp", "/x" gives "/", and "x" gives ".".
    const QString parent =
        slash > 0 ? path.left(slash) : (slash == 0 ? QStringLiteral("/") : QStringLiteral("."));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    // "/" leaves an empty name here, so the root, "." and ".." are never removed.
    if (name.isEmpty() || name == "." || name == "..")
        return;
    const int parentFd =
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    RemoveEntry(parentFd, name.constData(), letEventsRun);
    ::close(parentFd);
}
