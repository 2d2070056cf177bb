#include "tests/support/HostChannel.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// `tessary script` runs against a private folder of the test's own.
class ProcessFolders : public ::testing::Test {
protected:
    ProcessFolders() {
        m_environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_waiting = m_scripts.write("waiting.js", R"js(
            var o = new ActiveXObject("Orvanta.Tessarex");
            print("ready");
            waitFor(function () { return false; }, 120000);
        )js");
    }

    QString root() const { return m_runtime.path() + "/Tessary/"; }
    QStringList processFolders() const {
        return QDir(root()).entryList({"proc-*"}, QDir::Dirs | QDir::Hidden, QDir::Name);
    }

    // Starts a script that makes its page folder and waits; returns its process folder.
    QString startWaitingScript(QProcess& process) {
        const QStringList before = processFolders();
        process.setProcessEnvironment(m_environment);
        process.start(TessaryCommand(), {"script", m_waiting});
        QDeadlineTimer deadline(60000);
        while (!process.readAllStandardOutput().contains("ready") && !deadline.hasExpired())
            process.waitForReadyRead(100);
        for (const QString& name : processFolders()) {
            if (!before.contains(name))
                return root() + name + "/";
        }
        return {};
    }

    static QString OnlyPageFolder(const QString& processFolder) {
        const QStringList pages = QDir(processFolder).entryList({"page-*"}, QDir::Dirs);
        return pages.size() == 1 ? processFolder + pages.first() + "/" : QString();
    }

    ScratchFolder m_runtime;
    ScratchFolder m_scripts;
    QString m_waiting;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

} // namespace

// A script run beside a running host leaves the host's pages and files alone, removes what a
// process that is gone (or an earlier layout) left, and takes its own folder away when it ends.
TEST_F(ProcessFolders, AScriptRunWipesOnlyWhatIsItsOwnOrLeftByTheGone) {
    HostProcess host(m_runtime.path());
    ASSERT_TRUE(host.started()) << host.errors().toStdString();
    ChannelClient page(host.address());
    const auto created = page.invoke("create", {"Orvanta.Tessarex"});
    ASSERT_TRUE(ReplyOk(created));
    const int id = created->toObject().value("value").toObject().value("id").toInt();
    ASSERT_EQ(processFolders().size(), 1);
    const QString liveFolder = root() + processFolders().first() + "/";
    const QString livePage = OnlyPageFolder(liveFolder);
    ASSERT_FALSE(livePage.isEmpty());
    ASSERT_TRUE(QFile(livePage + "pasted.png").open(QIODevice::WriteOnly));

    QProcess killed;
    const QString goneFolder = startWaitingScript(killed);
    ASSERT_FALSE(goneFolder.isEmpty());
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished());
    ASSERT_TRUE(QFileInfo(OnlyPageFolder(goneFolder)).isDir()) << "a killed process cleans nothing";

    // What the shared layout of earlier versions left, and a process folder being made.
    const QString oldLayout = m_runtime.write("Tessary/page-4242-1/old.png", "old");
    const QString loose = m_runtime.write("Tessary/loose.png", "old");
    ASSERT_TRUE(QDir(root()).mkdir(".new-0123456789abcdef0123456789abcdef"));

    const QString run = m_scripts.write("run.js", R"js(
        var o = new ActiveXObject("Orvanta.Tessarex");
        o.LocalExt = "png";
        o.LocalUpload("<p>done</p>");
        print(o.Status, o.Body);
    )js");
    const CommandResult result =
        RunCommand(TessaryCommand(), {"script", run}, {}, 60000, m_environment);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, "ok <p>done</p>\n");

    EXPECT_TRUE(QFileInfo::exists(livePage + "pasted.png"));
    EXPECT_TRUE(QFileInfo::exists(liveFolder + "lock"));
    EXPECT_FALSE(QFileInfo::exists(goneFolder));
    EXPECT_FALSE(QFileInfo::exists(oldLayout));
    EXPECT_FALSE(QFileInfo::exists(loose));
    EXPECT_TRUE(QFileInfo::exists(root() + ".new-0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(processFolders(), QStringList{QDir(liveFolder).dirName()})
        << "the run's own folder goes when it ends";
    // The host's page goes on as before.
    const auto test = page.invoke("call", {id, "Test", QJsonArray()});
    EXPECT_EQ(test->toObject().value("value").toString(), "Tessary");
}
