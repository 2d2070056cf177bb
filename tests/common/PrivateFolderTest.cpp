/*
 * Tests the private temporary folders: under XDG_RUNTIME_DIR a "Tessary" root holds one "proc-*"
 * folder for the process, and inside it one folder per page. PrepareTempFolder creates or empties
 * a page folder and returns its path, ProcessFolderPath gives the process folder, RemovePageFolder
 * deletes one page's folder and NewPageFolderName makes unique names. The fixture points
 * XDG_RUNTIME_DIR at a fresh scratch folder for each test, so the process folder is created anew
 * there. The tests cover permissions, refusal of links and foreign owners, and several threads
 * setting the folder up at once.
 */
#include "common/PrivateFolder.h"
#include "common/ScriptError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a private folder of its own; the process's folder is made anew in it.
class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }

    // Ends in "/" to match the form ProcessFolderPath returns.
    QString root() const { return m_runtime.path() + "/Tessary/"; }
    QStringList processFolders() const {
        return QDir(root()).entryList({"proc-*"}, QDir::Dirs | QDir::Hidden);
    }
    // Checks only the bits listed: 0700 passes, while 0755 fails on group read.
    static bool IsPrivate(const QString& folder) {
        return (QFileInfo(folder).permissions() &
                (QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeOther)) == 0;
    }

    ScratchFolder m_runtime;
    QByteArray m_saved;
};

} // namespace

TEST_F(PrivateFolderTest, PageFoldersArePrivateAndWipedOnlyByTheirOwnPage) {
    const QString first = PrepareTempFolder("page-1");
    const QString second = PrepareTempFolder("page-2");
    // Two page folders share a single process folder.
    ASSERT_EQ(processFolders().size(), 1);
    EXPECT_EQ(ProcessFolderPath(), root() + processFolders().first() + "/");
    EXPECT_EQ(first, ProcessFolderPath() + "page-1/");
    for (const QString& folder : {root(), ProcessFolderPath(), first})
        EXPECT_TRUE(IsPrivate(folder)) << folder.toStdString();
    QFile(first + "picture.png").open(QIODevice::WriteOnly);
    QFile(second + "other.png").open(QIODevice::WriteOnly);
    QDir(second).mkpath("Tessary_Temp_Word_Doc.files");
    // Preparing an existing page again returns the same path and empties it, subfolders included,
    // while page-1's file is untouched.
    EXPECT_EQ(PrepareTempFolder("page-2"), second);
    EXPECT_TRUE(QFileInfo::exists(first + "picture.png"));
    EXPECT_TRUE(QDir(second).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Refused names are the empty name, "..", a name with "/", and "lock", the name of an entry
    // the process folder already holds.
    for (const char* name : {"", "..", "a/b", "lock"})
        EXPECT_THROW(PrepareTempFolder(name), ScriptError) << name;
    EXPECT_TRUE(QFileInfo::exists(ProcessFolderPath() + "lock"));

    RemovePageFolder("page-1");
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));

    // "page-" followed by 32 lowercase hex digits, and two calls give different names.
    const QString name = NewPageFolderName();
    EXPECT_TRUE(QRegularExpression("^page-[0-9a-f]{32}$").match(name).hasMatch())
        << name.toStdString();
    EXPECT_NE(name, NewPageFolderName());
}

TEST_F(PrivateFolderTest, PlantedLinksAreRemovedAndTheirTargetsSurvive) {
    ScratchFolder elsewhere;
    const QString precious = elsewhere.write("docs/report.txt", "keep me");
    const QString folder = PrepareTempFolder("page-1");
    // A link planted inside a page folder must be removed on the next preparation, not followed
    // into the target.
    QFile::link(elsewhere.file("docs"), folder + "planted");
    PrepareTempFolder("page-1");
    EXPECT_FALSE(QFileInfo(folder + "planted").isSymLink());
    // A page folder that is a link is refused, and its target kept.
    QFile::link(elsewhere.path(), ProcessFolderPath() + "page-3");
    EXPECT_THROW(PrepareTempFolder("page-3"), ScriptError);
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
}

TEST_F(PrivateFolderTest, RefusesAPrivateFolderThatIsALinkOrAnotherUsers) {
    ScratchFolder elsewhere;
    elsewhere.write("mine.txt", "x");
    // The "Tessary" root itself is made a symbolic link.
    QFile::link(elsewhere.path(), m_runtime.file("Tessary"));
    try {
        PrepareTempFolder("page-1");
        FAIL();
    } catch (const ScriptError& error) {
        // The error is number 75 and names the link, and nothing is written into the link's
        // target.
        EXPECT_EQ(error.number(), 75);
        EXPECT_TRUE(error.description().contains("symbolic link"));
    }
    EXPECT_TRUE(QFileInfo::exists(elsewhere.file("mine.txt")));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"mine.txt"});

    if (::geteuid() != 0)
        return; // handing a folder to another user needs root
    QFile::remove(m_runtime.file("Tessary"));
    QDir(m_runtime.path()).mkdir("Tessary");
    // The root is handed to another user and group, and the folder must then be refused.
    ASSERT_EQ(::chown(QFile::encodeName(m_runtime.file("Tessary")).constData(), 65534, 65534), 0);
    EXPECT_THROW(PrepareTempFolder("page-1"), ScriptError);
}

// Page contexts on several threads set the process's folder up at the same time: one folder.
TEST_F(PrivateFolderTest, ThreadsShareOneProcessFolder) {
    constexpr int Threads = 8;
    // Holds every thread until all exist, so the calls to PrepareTempFolder overlap.
    std::atomic<bool> go{false};
    std::vector<QString> folders(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        // Each thread writes only its own slot, so the vector needs no lock.
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            try {
                folders[size_t(i)] = PrepareTempFolder(NewPageFolderName());
            } catch (const ScriptError&) {
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    // However the calls interleaved, exactly one process folder may exist.
    ASSERT_EQ(processFolders().size(), 1) << processFolders().join(" ").toStdString();
    for (const QString& folder : folders) {
        EXPECT_TRUE(folder.startsWith(ProcessFolderPath())) << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
}
