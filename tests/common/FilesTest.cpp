/*
 * Exercises the file helpers through small trees built in a ScratchFolder per test: the extension
 * check, the existence check, UTF-8 reading that raises ScriptError, recursive folder deletion and
 * RegularFile. The deletion tests plant read-only files, folders without write permission and
 * symbolic links, then check what is gone and what must survive. StuckEntry makes one file
 * unremovable for the life of a test and undoes that in its destructor, so the ScratchFolder can
 * still be cleaned up afterwards. The RegularFile test checks that opening refuses FIFOs and
 * devices without hanging.
 */
#include "common/Files.h"
#include "common/ScriptError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// The list is split on "|" with blanks trimmed and case ignored, and only the last extension is
// compared, so "x.tar.gz" matches "gz". A name with no dot, or one ending in a dot, has no
// extension. An empty list or a list of bare separators allows nothing, and "pn" is no prefix
// match for "png".
TEST(HasAllowedExtension, ComparesTheLastExtensionLooselyAgainstTheList) {
    EXPECT_TRUE(HasAllowedExtension("/p/Photo.JPG", " gif | JPG "));
    EXPECT_TRUE(HasAllowedExtension("x.tar.gz", "gz"));
    EXPECT_FALSE(HasAllowedExtension("/p/photo", "jpg"));
    EXPECT_FALSE(HasAllowedExtension("/p/photo.", "jpg"));
    EXPECT_FALSE(HasAllowedExtension("/p/a.png", ""));
    EXPECT_FALSE(HasAllowedExtension("/p/a.png", "|||"));
    EXPECT_FALSE(HasAllowedExtension("/p/a.png", "pn"));
}

// Only a visible, ordinary file counts: a leading dot, a folder named like a file, a device, a
// missing path, the empty path and an embedded NUL all give false.
TEST(FileExists, OnlyOrdinaryVisibleFiles) {
    ScratchFolder folder;
    const QString plain = folder.write("a.png", "x");
    const QString hidden = folder.write(".b.png", "x");
    QDir(folder.path()).mkdir("sub.png");
    QFile::link(plain, folder.file("link.png"));
    EXPECT_TRUE(FileExists(plain));
    EXPECT_FALSE(FileExists(hidden));
    EXPECT_FALSE(FileExists(folder.file("sub.png")));
    EXPECT_FALSE(FileExists(folder.file("missing.png")));
    EXPECT_FALSE(FileExists("/dev/null"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(QString("a") + QChar(0) + "b"));
    // A link to an ordinary file reads as that file.
    EXPECT_TRUE(FileExists(folder.file("link.png")));
    // IsAllowedFile needs both checks, so the hidden file fails even with the right extension.
    EXPECT_TRUE(IsAllowedFile(plain, "png"));
    EXPECT_FALSE(IsAllowedFile(hidden, "png"));
    EXPECT_FALSE(IsAllowedFile(plain, "gif"));
}

TEST(ReadFileText, DecodesUtf8AndRaisesForMissingFiles) {
    ScratchFolder folder;
    // A valid three-byte UTF-8 sequence followed by a lone 0xFF byte; the invalid byte must come
    // back as U+FFFD instead of failing the read.
    const QString path = folder.write("t.html", "\xe4\xb8\xad<p>\xff</p>");
    EXPECT_EQ(ReadFileText(path), QString::fromUtf16(u"\u4e2d<p>\ufffd</p>"));
    try {
        ReadFileText(folder.file("none.html"));
        FAIL();
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.number(), 53);
    }
}

// Mode 0400 makes a file read-only, and 0500 takes write permission from "locked", which stops its
// entries being unlinked. The whole tree, hidden folder included, must still disappear.
TEST(DeleteFolderTree, RemovesReadOnlyFilesHiddenAndLockedFolders) {
    ScratchFolder folder;
    const QString root = folder.file("tree");
    folder.write("tree/readonly.txt", "r");
    ::chmod(QFile::encodeName(folder.file("tree/readonly.txt")).constData(), 0400);
    folder.write("tree/.hidden/deep/file.bin", "d");
    folder.write("tree/locked/inner.txt", "l");
    ::chmod(QFile::encodeName(folder.file("tree/locked")).constData(), 0500);
    // The folder path is passed with a trailing slash.
    DeleteFolderTree(root + "/");
    EXPECT_FALSE(QFileInfo::exists(root));
}

// Links inside the tree, one to a folder and one to a file, must go as links; the folder and file
// they point at keep their content, nested entries included.
TEST(DeleteFolderTree, NeverFollowsSymbolicLinks) {
    ScratchFolder folder;
    const QString outside = folder.write("outside/keep.txt", "precious");
    folder.write("outside/sub/also.txt", "precious too");
    folder.write("tree/a.txt", "a");
    QFile::link(folder.file("outside"), folder.file("tree/link-to-folder"));
    QFile::link(outside, folder.file("tree/link-to-file"));
    DeleteFolderTree(folder.file("tree/"));
    EXPECT_FALSE(QFileInfo::exists(folder.file("tree")));
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
    EXPECT_TRUE(QFileInfo::exists(folder.file("outside/sub/also.txt")));

    // The folder to wipe is itself a link: the link goes, the target stays.
    QFile::link(folder.file("outside"), folder.file("alias"));
    DeleteFolderTree(folder.file("alias/"));
    // isSymLink is checked rather than exists, because exists follows the link to the target that
    // is meant to stay.
    EXPECT_FALSE(QFileInfo(folder.file("alias")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

namespace {

// Makes a file impossible to remove: immutable for root, a read-only folder otherwise.
class StuckEntry {
public:
    // Root ignores permission bits, so for root the file is made immutable with chattr; otherwise
    // its folder drops to 0500 and nothing in it can be unlinked. m_stuck records whether this
    // worked, and the test asserts it before relying on it.
    explicit StuckEntry(const QString& file) : m_file(file), m_folder(QFileInfo(file).path()) {
        if (::geteuid() == 0)
            m_stuck = RunCommand("chattr", {"+i", m_file}).exitCode == 0;
        else
            m_stuck = ::chmod(QFile::encodeName(m_folder).constData(), 0500) == 0;
    }
    // Reverses the constructor's change so the scratch folder can be removed afterwards.
    ~StuckEntry() {
        if (::geteuid() == 0)
            RunCommand("chattr", {"-i", m_file});
        else
            ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    }
    bool stuck() const { return m_stuck; }

private:
    QString m_file;
    QString m_folder;
    bool m_stuck = false;
};

} // namespace

// Deletion must skip what it cannot remove and carry on: "a.txt" and "z" still go. As non-root the
// whole "stuck" folder is read-only, so only under root, where just the one file is immutable,
// must its sibling "other" vanish too.
TEST(DeleteFolderTree, PassesEntriesThatCannotBeRemovedAndReturns) {
    ScratchFolder folder;
    folder.write("tree/a.txt", "x");
    const QString stuckFile = folder.write("tree/stuck/file.txt", "x");
    folder.write("tree/stuck/other/deep.txt", "x");
    folder.write("tree/z/free.txt", "x");
    StuckEntry stuck(stuckFile);
    ASSERT_TRUE(stuck.stuck());
    DeleteFolderTree(folder.file("tree/"));
    EXPECT_TRUE(QFileInfo::exists(stuckFile));
    EXPECT_FALSE(QFileInfo::exists(folder.file("tree/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("tree/z")));
    if (::geteuid() == 0) {
        EXPECT_FALSE(QFileInfo::exists(folder.file("tree/stuck/other")));
    }
}

TEST(RegularFile, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo) {
    ScratchFolder folder;
    // Seven bytes with a NUL in the middle, so size and content cannot stop at the NUL.
    const QString plain = folder.write("a.png", QByteArray("abc\0def", 7));
    RegularFile file;
    ASSERT_TRUE(file.open(plain));
    EXPECT_EQ(file.size(), 7);
    // Bytes come from the descriptor: the path may change meanwhile.
    ASSERT_EQ(::unlink(QFile::encodeName(plain).constData()), 0);
    QByteArray bytes;
    ASSERT_TRUE(file.readAll(bytes));
    EXPECT_EQ(bytes, QByteArray("abc\0def", 7));

    // Without a non-blocking open, a FIFO without a writer would hang here for ever.
    const QString fifo = folder.file("b.png");
    // A FIFO with no writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening fails without blocking, reports notRegular and leaves the object closed.
    EXPECT_FALSE(file.open(fifo));
    EXPECT_TRUE(file.notRegular());
    EXPECT_FALSE(file.isOpen());
    EXPECT_THROW(ReadFileText(fifo), ScriptError);
    // A character device is refused in the same way.
    EXPECT_FALSE(file.open("/dev/zero"));
    EXPECT_TRUE(file.notRegular());
    EXPECT_FALSE(file.open(folder.path()));
    EXPECT_FALSE(file.open(folder.file("missing.png")));
    // notRegular stays false for a missing path, which tells "wrong kind of entry" apart from
    // "absent".
    EXPECT_FALSE(file.notRegular());
}
