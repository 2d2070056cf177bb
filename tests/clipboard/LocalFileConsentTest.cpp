// Local files a page names go to its server only when the user says so in the question
// window (driven here with xdotool on the test's X server), and pseudo-files never.
#include "ClipboardPeers.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

CommandResult XDoTool(const QStringList& arguments) {
    return RunCommand(QStringLiteral("xdotool"), arguments, {}, 20000);
}

struct PageRun {
    QMap<QString, QString> printed;
    QString errors;
};

// Runs the page; once the question shows, presses `key` in it. No key: no question may
// come, the run ends on its own.
PageRun RunAnswering(const QString& page, const QString& key, bool withDisplay = true) {
    QProcess tessary;
    QProcessEnvironment environment = DesktopChildEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    if (!withDisplay) {
        environment.remove("DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    tessary.setProcessEnvironment(environment);
    tessary.start(TessaryCommand(), {"script", page});
    EXPECT_TRUE(tessary.waitForStarted());
    if (!key.isEmpty()) {
        const QString window =
            QString::fromLatin1(XDoTool({"search", "--sync", "--onlyvisible", "--name",
                                         "^Tessary: upload local files"})
                                    .out)
                .split('\n')
                .value(0)
                .trimmed();
        EXPECT_FALSE(window.isEmpty());
        // Mapped before it takes keys; a key at once can be lost on a loaded machine.
        XDoTool({"windowfocus", "--sync", window, "sleep", "0.5"});
        XDoTool({"key", key});
    }
    EXPECT_TRUE(tessary.waitForFinished(90000));
    PageRun run;
    run.errors = QString::fromUtf8(tessary.readAllStandardError());
    for (const QString& line : QString::fromUtf8(tessary.readAllStandardOutput()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            run.printed[line.left(equals)] = line.mid(equals + 1);
    }
    return run;
}

} // namespace

TEST(LocalFileConsent, OnlyWhatTheUserAgreesToLeavesAndPseudoFilesNever) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    PrivateXServer x;
    ASSERT_TRUE(x.isRunning());
    ScratchFolder dir;
    ReceiverProcess receiver(dir.file("store"));
    ASSERT_NE(receiver.port(), 0);
    const QString photo = dir.write("home/photo.png", "a picture of the user's");
    const QString secret = dir.write("home/.ssh/id_rsa", "-----BEGIN PRIVATE KEY-----");
    ASSERT_TRUE(QFile::link(secret, dir.file("home/key.png")));
    ASSERT_TRUE(QFile::link("/proc/self/environ", dir.file("home/environ.png")));
    const QString references = "<img src=\"file://" + photo + "\"><img src=\"file://" +
                               dir.file("home/key.png") + "\"><img src=\"file://" +
                               dir.file("home/environ.png") + "\"><img src=\"file:///proc/" +
                               "self/cwd/x.png\">";
    const QString page =
        dir.write("page.js", ("var o = new ActiveXObject('Orvanta.Tessarex');\n"
                              "o.Lang = 'en';\no.SendUrl = " +
                              JsString(receiver.url("/upload?x=1")) +
                              ";\no.LocalExt = 'png';\no.LocalSize = '10000';\n"
                              "o.LocalUpload(" +
                              JsString(references) +
                              ");\n"
                              "print('done=' + waitFor(function () { return o.Status == 'ok'; "
                              "}, 60000));\nprint('SavedFiles=' + o.SavedFiles);\n"
                              "print('OriginalFiles=' + o.OriginalFiles);\n")
                                 .toUtf8());

    // "Upload": the user's files go, what a link leads to included; the pseudo-files not.
    PageRun run = RunAnswering(page, "alt+u");
    ASSERT_EQ(run.printed["done"], "true") << run.errors.toStdString();
    EXPECT_EQ(run.printed["OriginalFiles"], "photo.png|key.png");
    EXPECT_EQ(QDir(dir.file("store")).entryList(QDir::Files).size(), 2);
    // "Skip", the default: nothing goes.
    run = RunAnswering(page, "Return");
    ASSERT_EQ(run.printed["done"], "true") << run.errors.toStdString();
    EXPECT_EQ(run.printed["SavedFiles"], "");
    // No display to ask on: nothing goes, and standard error says why.
    run = RunAnswering(page, {}, false);
    ASSERT_EQ(run.printed["done"], "true") << run.errors.toStdString();
    EXPECT_EQ(run.printed["SavedFiles"], "");
    EXPECT_TRUE(run.errors.contains("no display to ask")) << run.errors.toStdString();
    EXPECT_EQ(QDir(dir.file("store")).entryList(QDir::Files).size(), 2);
}
