/*
 * Decides how far a local path may be uploaded by resolving it to its canonical target and
 * comparing that with the page's folder and a process-wide list of freed folders. The list sits
 * behind one mutex, and JudgeLocalFile reads it through FoldersUploadedWithoutAsking, so a
 * replacement made on another thread counts from the next judgement on.
 */
#include "bridge/LocalFileTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

// Function-local statics are built on first use, so the lock and the list exist before any caller
// touches them.
QMutex& FreeFoldersLock() {
    static QMutex lock;
    return lock;
}

QStringList& FreeFolders() {
    static QStringList folders;
    return folders;
}

// A folder's real path with one "/" at its end, or "" when it does not exist.
QString RealFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return {};
    // The trailing "/" keeps a prefix test for "/tmp/a/" from matching "/tmp/ab/x.png".
    return real.endsWith(u'/') ? real : real + u'/';
}

bool IsPseudoFilePath(const QString& path) {
    for (const char* root : {"/proc", "/sys", "/dev"}) {
        const QLatin1StringView name(root);
        // Both the exact root and "root/" are tested, so "/processes" is not taken for "/proc".
        if (path == name || path.startsWith(name + u'/'))
            return true;
    }
    return false;
}

} // namespace

LocalFileTrust JudgeLocalFile(const QString& path, const QString& pageFolder) {
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    // Written as a pseudo-file or leading to one: "/proc/self/environ" reads as 0 bytes and
    // passes every size limit.
    if (real.isEmpty() || IsPseudoFilePath(QDir::cleanPath(info.absoluteFilePath())) ||
        IsPseudoFilePath(real) || !QFileInfo(real).isFile())
        return LocalFileTrust::Never;
    // An empty page folder is skipped, because an empty prefix would match every path.
    const QString own = pageFolder.isEmpty() ? QString() : RealFolder(pageFolder);
    if (!own.isEmpty() && real.startsWith(own))
        return LocalFileTrust::Own;
    // The loop runs over a copy taken under the lock, so the lock is not held while paths are
    // resolved.
    for (const QString& folder : FoldersUploadedWithoutAsking()) {
        const QString free = RealFolder(folder);
        if (!free.isEmpty() && real.startsWith(free))
            return LocalFileTrust::Own;
    }
    return LocalFileTrust::Ask;
}

void SetFoldersUploadedWithoutAsking(const QStringList& folders) {
    QMutexLocker locked(&FreeFoldersLock());
    FreeFolders() = folders;
}

QStringList FoldersUploadedWithoutAsking() {
    QMutexLocker locked(&FreeFoldersLock());
    return FreeFolders();
}
