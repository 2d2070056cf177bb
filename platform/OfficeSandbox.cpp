#include "platform/OfficeSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes "<id> <id> 1" into a /proc map file without the heap (between fork and exec).
bool WriteIdentityMap(const char* path, unsigned id) {
    char digits[16];
    int length = 0;
    do {
        digits[length++] = char('0' + id % 10);
        id /= 10;
    } while (id != 0);
    char line[48];
    int at = 0;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = length - 1; i >= 0; --i)
            line[at++] = digits[i];
        line[at++] = ' ';
    }
    line[at++] = '1';
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, line, size_t(at)) == at;
    ::close(fd);
    return written;
}

bool WriteText(const char* path, const char* text, size_t length) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text, length) == ssize_t(length);
    ::close(fd);
    return written;
}

} // namespace

void IsolateOfficeFromNetwork() {
    if (::unshare(CLONE_NEWNET) == 0)
        return;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return;
    // The office keeps its own user and group: files it writes belong to the user, and the
    // pipe the bridge connects to is named after that user.
    WriteText("/proc/self/setgroups", "deny", 4);
    WriteIdentityMap("/proc/self/uid_map", uid);
    WriteIdentityMap("/proc/self/gid_map", gid);
}

bool WriteOfficeSettings(const QString& profile) {
    // Writer counts link updates 0 always, 1 on request, 2 never; Calc 0 always, 1 never,
    // 2 on request. Blocking "untrusted referer" links stops the office from loading any
    // linked picture or object of a document that is not in a trusted location (none is).
    static const char Settings[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
        "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop>"
        "</item>\n"
        "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
        "oor:op=\"fuse\"><value>2</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\"><prop oor:name=\"Link\" "
        "oor:op=\"fuse\"><value>1</value></prop></item>\n"
        "</oor:items>\n";
    const QString user = profile + QStringLiteral("/user");
    if (!QDir().mkpath(user))
        return false;
    QFile file(user + QStringLiteral("/registrymodifications.xcu"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(Settings, qint64(sizeof Settings - 1)) == qint64(sizeof Settings - 1);
}

qint64 FolderBytes(const QString& folder) {
    qint64 total = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        struct stat status {};
        if (::lstat(QFile::encodeName(entries.next()).constData(), &status) == 0)
            total += qint64(status.st_blocks) * 512;
    }
    return total;
}
