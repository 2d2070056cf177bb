#include "common/PrivateFolder.h"

#include "common/Files.h"
#include "common/ScriptError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ProcessPrefix = QStringLiteral("proc-");
// A process folder is made under this name and renamed once its lock is held, so a
// "proc-" folder without a held lock always belongs to a process that is gone.
const QString StagingPrefix = QStringLiteral(".new-");
const char* const LockName = "lock";
// A staging folder older than this was left by a process that died while making it.
constexpr time_t StagingLifetimeSeconds = 60;

QString WithoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

bool IsUsableRuntimeDir(const QByteArray& dir) {
    if (dir.isEmpty() || !dir.startsWith('/'))
        return false;
    struct stat info {};
    return ::lstat(dir.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

[[noreturn]] void RefuseTempFolder(const QString& folder, const QString& why) {
    throw ScriptError(
        ScriptErrorNumber::PathFileAccess,
        QStringLiteral("Path/File access error: temporary folder %1 %2").arg(folder, why));
}

// The folder must be ours and a real folder, never a link someone planted there.
void CheckTempFolderIsSafe(const QString& folder, bool mustExist) {
    struct stat info {};
    if (::lstat(Encoded(folder).constData(), &info) != 0) {
        if (mustExist || errno != ENOENT)
            RefuseTempFolder(folder, QStringLiteral("cannot be read"));
        return;
    }
    if (S_ISLNK(info.st_mode))
        RefuseTempFolder(folder, QStringLiteral("is a symbolic link"));
    if (info.st_uid != ::geteuid())
        RefuseTempFolder(folder, QStringLiteral("belongs to another user"));
    if (mustExist && !S_ISDIR(info.st_mode))
        RefuseTempFolder(folder, QStringLiteral("is not a folder"));
}

// Creates `path` (no trailing "/") as a private folder of ours, or refuses.
void MakePrivateFolder(const QString& path) {
    if (::mkdir(Encoded(path).constData(), S_IRWXU) != 0 && errno != EEXIST)
        RefuseTempFolder(path, QStringLiteral("cannot be created"));
    // Checked again after creating it: between a wipe and the creation another user
    // may have put something in its place.
    CheckTempFolderIsSafe(path, true);
    ::chmod(Encoded(path).constData(), S_IRWXU);
}

bool IsPlainFolderName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(LockName);
}

QString RandomHex() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString hex;
    for (quint32 word : words)
        hex += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return hex;
}

enum class Owner { Alive, Gone, Unknown };

// Whether the process that made the folder still runs: it holds an exclusive flock on the
// folder's lock file from before the folder got its "proc-" name until it ends (the
// system releases it however the process ends). Unknown: there is no lock file.
Owner OwnerOf(const QString& folder) {
    const int folderFd =
        ::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return Owner::Gone; // a file or a link: no process's folder
    const int lockFd =
        ::openat(folderFd, LockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    ::close(folderFd);
    if (lockFd < 0)
        return Owner::Unknown;
    Owner owner = Owner::Gone;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
        owner = Owner::Alive; // held, or it cannot be told: kept either way
    ::close(lockFd);
    return owner;
}

bool IsYoung(const QString& folder) {
    struct stat info {};
    return ::lstat(Encoded(folder).constData(), &info) == 0 &&
           ::time(nullptr) - info.st_mtime < StagingLifetimeSeconds;
}

// Removes what processes that are gone left in the private folder, and what an earlier
// layout of it left at its top level. Never lets events run: the caller holds a lock.
void RemoveLeftovers(const QString& root) {
    QStringList names;
    if (DIR* listing = ::opendir(Encoded(root).constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names.append(name);
        }
        ::closedir(listing);
    }
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        if (name.startsWith(ProcessPrefix) || name.startsWith(StagingPrefix)) {
            const Owner owner = OwnerOf(path);
            if (owner == Owner::Alive)
                continue;
            // A staging folder may belong to a process setting its folder up right now.
            if (name.startsWith(StagingPrefix) && IsYoung(path))
                continue;
        }
        DeleteFolderTree(path, DuringDelete::HoldEvents);
    }
}

// This process's folder. Made on first use; made anew when the private folder moved (the
// environment changed) or when the folder went away under the process.
class ProcessFolder {
public:
    static ProcessFolder& instance() {
        static ProcessFolder folder;
        return folder;
    }

    ProcessFolder() = default;
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    ~ProcessFolder() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        drop();
    }

    QString path() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const QString root = WithoutTrailingSlashes(TempFolderPath());
        if (m_lockFd >= 0 && m_root == root && isIntact())
            return m_path;
        drop();
        setUp(root);
        return m_path;
    }

    QString existingPath() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_lockFd >= 0 ? m_path : QString();
    }

private:
    // The folder is still there and still the one whose lock this process holds.
    bool isIntact() const {
        struct stat folder {};
        struct stat lock {};
        struct stat held {};
        const QByteArray path = Encoded(m_path);
        return ::lstat(path.constData(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
               ::lstat((path + LockName).constData(), &lock) == 0 &&
               ::fstat(m_lockFd, &held) == 0 && lock.st_ino == held.st_ino &&
               lock.st_dev == held.st_dev;
    }

    // Removes the folder this process made (never a child's copy of the process: a fork
    // that ends without exec must not take its parent's folder) and releases its lock.
    void drop() {
        if (m_lockFd < 0)
            return;
        if (m_owner == ::getpid() && isIntact())
            DeleteFolderTree(m_path, DuringDelete::HoldEvents);
        ::close(m_lockFd);
        m_lockFd = -1;
        m_path.clear();
        m_root.clear();
    }

    void setUp(const QString& root) {
        CheckTempFolderIsSafe(root, false);
        MakePrivateFolder(root);
        RemoveLeftovers(root);
        const QString name = RandomHex();
        const QString staging = root + QLatin1Char('/') + StagingPrefix + name;
        const QString folder = root + QLatin1Char('/') + ProcessPrefix + name;
        if (::mkdir(Encoded(staging).constData(), S_IRWXU) != 0 ||
            ::chmod(Encoded(staging).constData(), S_IRWXU) != 0)
            RefuseTempFolder(staging, QStringLiteral("cannot be created"));
        const int lockFd =
            ::open(Encoded(staging + QLatin1Char('/') + LockName).constData(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        // Blocking: another process judging the staging folder holds the lock for a moment.
        if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0 ||
            ::rename(Encoded(staging).constData(), Encoded(folder).constData()) != 0) {
            if (lockFd >= 0)
                ::close(lockFd);
            DeleteFolderTree(staging, DuringDelete::HoldEvents);
            RefuseTempFolder(folder, QStringLiteral("cannot be created"));
        }
        // For whoever looks: which process it is.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::write(lockFd, pid.constData(), size_t(pid.size())) < 0) {
            // Only a note for people; the lock is what counts.
        }
        m_root = root;
        m_path = folder + QLatin1Char('/');
        m_lockFd = lockFd;
        m_owner = ::getpid();
    }

    std::mutex m_mutex;
    QString m_root;
    QString m_path;
    int m_lockFd = -1;
    pid_t m_owner = 0;
};

// realpath(3): the path with every link followed and every "." and ".." resolved; empty
// when some part of it does not exist.
QByteArray Resolved(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    char* resolved = ::realpath(Encoded(path).constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

bool IsBelow(const QByteArray& path, const QByteArray& folder) {
    if (folder == "/")
        return path.size() > 1;
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == '/';
}

// Every place where a process of this user may keep its private folder: another process
// may have started with another runtime or temporary folder than this one.
QStringList PrivateFolderCandidates() {
    const QString uid = QString::number(::geteuid());
    QStringList candidates{TempFolderPath(), QStringLiteral("/run/user/%1/Tessary").arg(uid),
                           WithoutTrailingSlashes(QDir::tempPath()) +
                               QStringLiteral("/Tessary-%1").arg(uid),
                           QStringLiteral("/tmp/Tessary-%1").arg(uid)};
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.startsWith('/'))
        candidates.append(QFile::decodeName(runtimeDir) + QStringLiteral("/Tessary"));
    return candidates;
}

} // namespace

QString TempFolderPath() {
    // A per-user folder: the session's runtime folder when there is one, otherwise the
    // system's temporary path with the user id in the name.
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (IsUsableRuntimeDir(runtimeDir))
        return WithoutTrailingSlashes(QFile::decodeName(runtimeDir)) + QStringLiteral("/Tessary/");
    return WithoutTrailingSlashes(QDir::tempPath()) +
           QStringLiteral("/Tessary-%1/").arg(::geteuid());
}

QString NewPageFolderName() {
    return QStringLiteral("page-") + RandomHex();
}

QString ProcessFolderPath() {
    return ProcessFolder::instance().path();
}

QString PrepareTempFolder(const QString& pageFolderName) {
    if (!IsPlainFolderName(pageFolderName))
        RefuseTempFolder(pageFolderName, QStringLiteral("is not a plain folder name"));
    const QString own = ProcessFolderPath() + pageFolderName;
    CheckTempFolderIsSafe(own, false);
    DeleteFolderTree(own);
    MakePrivateFolder(own);
    return own + QLatin1Char('/');
}

void RemovePageFolder(const QString& pageFolderName) {
    const QString process = ProcessFolder::instance().existingPath();
    if (!process.isEmpty() && IsPlainFolderName(pageFolderName))
        DeleteFolderTree(process + pageFolderName, DuringDelete::HoldEvents);
}

bool MayPageReadFile(const QString& path, const QString& pageFolder) {
    const QByteArray target = Resolved(path);
    if (target.isEmpty())
        return false;
    QList<QByteArray> roots;
    for (const QString& candidate : PrivateFolderCandidates()) {
        const QByteArray root = Resolved(candidate);
        if (!root.isEmpty())
            roots.append(root);
    }
    const auto inside = [&](const QByteArray& folder) {
        return std::any_of(roots.cbegin(), roots.cend(), [&](const QByteArray& root) {
            return folder == root || IsBelow(folder, root);
        });
    };
    // The page's own folder lies below a private folder; one that holds a private folder
    // (a wrong setting) opens nothing up.
    const QByteArray own = Resolved(pageFolder);
    const bool ownIsPageFolder =
        !own.isEmpty() && inside(own) &&
        std::none_of(roots.cbegin(), roots.cend(),
                     [&](const QByteArray& root) { return root == own || IsBelow(root, own); });
    if (ownIsPageFolder && IsBelow(target, own))
        return true;
    return !inside(target);
}
