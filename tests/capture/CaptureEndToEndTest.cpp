// Capture as a person does it, on a private X server: a page calls Capture through
// `tessary script`, and xdotool presses the prompt's button and drags over the frozen
// screen, which shows a pattern in which every pixel tells its position.
#include "ScreenPattern.h"
#include "tests/support/HostChannel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The private server's screen size; the pattern fills it, and each expected picture is cut from a
// pattern of this size.
const QSize ScreenSize(1024, 768);

// Runs one xdotool command line with a 20 s limit. Callers chain moves, sleeps and clicks into one
// call so they run in order without returning in between.
CommandResult Xdotool(const QStringList& arguments) {
    return RunCommand(QStringLiteral("xdotool"), arguments, {}, 20000);
}

// `tessary script` with a page, its printed lines read as they come.
class PageRun {
public:
    // Writes the page to page.js in the scratch folder and runs the script command on it. The
    // desktop child environment is the default; a test passes its own to run without X11.
    PageRun(const ScratchFolder& folder, const QString& script,
            const QProcessEnvironment& environment = DesktopChildEnvironment()) {
        process.setProcessEnvironment(environment);
        process.start(TessaryCommand(),
                      {QStringLiteral("script"), folder.write("page.js", script.toUtf8())});
    }
    // Kills a page still running, e.g. one waiting on a prompt after a failed step, so no prompt
    // is left open for the next test.
    ~PageRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The rest of the first printed line that starts with `prefix`; "(none)" at the deadline.
    QString line(const QString& prefix, int timeoutMs = 30000) {
        // Lines without the prefix are read and dropped, so prefixes must be asked for in the
        // order the page prints them; asking for called= after Error= finds nothing. The loop also
        // ends once the process has exited and no whole line is left. "(none)" then shows in the
        // failed expectation that no such line came.
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                // chopped(1) removes the newline that ends each line readLine returns here.
                const QString text = QString::fromUtf8(process.readLine()).chopped(1);
                if (text.startsWith(prefix))
                    return text.mid(prefix.size());
            }
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning &&
                !process.canReadLine())
                break;
        }
        return QStringLiteral("(none)");
    }
    QByteArray finish() {
        // Gives the page up to 30 s to end, then returns everything it wrote to standard error,
        // which line() never reads.
        process.waitForFinished(30000);
        return process.readAllStandardError();
    }

    QProcess process;
};

// `tessary receiver` on a free port, storing into `folder`; the pictures a capture
// uploads land there.
class Receiver {
public:
    explicit Receiver(const QString& folder) : m_folder(folder) {
        m_process.start(TessaryCommand(),
                        {QStringLiteral("receiver"), QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--folder"), folder});
        while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) {
        }
        const auto match = QRegularExpression(QStringLiteral("listening on (http://\\S+)/"))
                               .match(QString::fromUtf8(m_process.readLine()));
        if (match.hasMatch())
            m_base = match.captured(1);
    }
    ~Receiver() {
        // Asks the receiver to stop first, and kills it only if it has not ended within 10 s.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    QString sendUrl() const { return m_base + QStringLiteral("/upload?x=1"); }
    // The stored picture an address of this receiver names.
    QImage picture(const QString& address) const {
        // Only addresses under this receiver's /files/ are read, by their last path segment in the
        // storage folder: base + "/files/a1.png" reads folder/a1.png. Any other address gives a
        // null image, which never equals a pattern.
        if (!address.startsWith(m_base + QStringLiteral("/files/")))
            return {};
        // Converting to 32-bit RGB makes the comparison with the pattern independent of the format
        // the stored file was read in.
        return QImage(m_folder + QLatin1Char('/') + address.mid(address.lastIndexOf('/') + 1))
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    QProcess m_process;
    QString m_folder;
    QString m_base;
};

// The page of one capture: it reports the call, then the outcome and what was uploaded.
QString CapturePage(const QString& sendUrl = {}, const QString& options = {}) {
    // %1 becomes the upload address and %2 the Capture options; the cancel tests leave SendUrl
    // empty. called= shows Error and Status right after Capture returns. "[][]" means the capture
    // is still running, while "[cancel][ok]" means it ended at once. The page then waits up to 60
    // s for Status ok before printing the outcome.
    return QStringLiteral(R"js(
        var o = new ActiveXObject("Orvanta.Tessarex");
        o.Lang = "en";
        o.SendUrl = "%1";
        o.LocalExt = "png|gif|jpg";
        o.LocalSize = "100000";
        o.Capture("%2");
        print("called=[" + o.Error + "][" + o.Status + "]");
        waitFor(function () { return o.Status == "ok"; }, 60000);
        print("Error=" + o.Error);
        print("SavedFiles=" + o.SavedFiles);
    )js")
        .arg(sendUrl, options);
}

// One X server and one pattern window serve the whole suite, while each test gets its own scratch
// folder and receiver.
class CaptureOnScreen : public ::testing::Test {
protected:
    // Starts a 24-bit server of the screen size, then the pattern program on it, and waits for the
    // program's first printed line before any test drags over the screen. If the server is not
    // running, pattern stays null.
    static void SetUpTestSuite() {
        server = std::make_unique<PrivateXServer>(
            QStringLiteral("%1x%2x24").arg(ScreenSize.width()).arg(ScreenSize.height()));
        if (!server->isRunning())
            return;
        pattern = std::make_unique<QProcess>();
        pattern->setProcessEnvironment(DesktopChildEnvironment());
        pattern->start(QStringLiteral(SCREEN_PATTERN_COMMAND), QStringList());
        while (!pattern->canReadLine() && pattern->waitForReadyRead(20000)) {
        }
    }
    static void TearDownTestSuite() {
        if (pattern) {
            pattern->kill();
            pattern->waitForFinished();
        }
        pattern.reset();
        server.reset();
    }
    void SetUp() override {
        // The server is tested first, so pattern, null when the server failed, is only read when
        // it exists. A pattern process that has ended also skips the test.
        if (!server->isRunning() || pattern->state() != QProcess::Running)
            GTEST_SKIP() << "no X server for the capture tests";
    }

    // Top-left of the first visible window with exactly this title, or (-1, -1).
    static QPoint WindowAt(const QString& title) {
        // Polls every 100 ms for up to 20 s. The title is anchored with ^ and $ so the prompt's
        // search does not also find the overlay, whose title only adds a suffix. The first id
        // printed is used, and its X= and Y= are read from the --shell geometry.
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const CommandResult found =
                Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            const QByteArray id = found.out.split('\n').value(0).trimmed();
            if (!id.isEmpty()) {
                const QString shell = QString::fromUtf8(
                    Xdotool({"getwindowgeometry", "--shell", QString::fromLatin1(id)}).out);
                const auto x = QRegularExpression("X=(-?\\d+)").match(shell);
                const auto y = QRegularExpression("Y=(-?\\d+)").match(shell);
                if (x.hasMatch() && y.hasMatch())
                    return {x.captured(1).toInt(), y.captured(1).toInt()};
            }
            QThread::msleep(100);
        }
        return {-1, -1};
    }
    static QPoint Prompt() { return WindowAt(QStringLiteral("Capture_Screen_Tessary_ActiveX")); }
    static bool OverlayShown() {
        // The overlay counts as shown only when its window stands at (0, 0); a window anywhere
        // else, or none found within 20 s, gives false.
        return WindowAt(QStringLiteral("Capture_Screen_Tessary_ActiveX_Rectangle")) == QPoint(0, 0);
    }
    // Presses the prompt's start button and waits for the overlay.
    static void StartSelecting() {
        const QPoint prompt = Prompt();
        ASSERT_NE(prompt, QPoint(-1, -1));
        // The button sits at a fixed offset from the prompt's top-left, so the click follows
        // wherever the prompt was placed; a change in the prompt's layout needs a change here.
        const QPoint button = prompt + QPoint(72 + 48, 64 + 14);
        Xdotool(
            {"mousemove", QString::number(button.x()), QString::number(button.y()), "click", "1"});
        ASSERT_TRUE(OverlayShown());
    }
    static QStringList At(QPoint point) {
        // The 50 ms pause after each move lets that position be delivered before the next action
        // of the chain.
        return {"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep",
                "0.05"};
    }
    // A left-button drag in a few steps, as a hand makes it.
    static void Drag(QPoint from, QPoint to) {
        // From (700,500) to (300,200), with the button held, the pointer stops at (600,425),
        // (500,350), (400,275) and (300,200). The 0.1 s after release lets the drag be handled
        // before the next command.
        QStringList steps = At(from) + QStringList{"mousedown", "1"};
        for (int step = 1; step <= 4; ++step)
            steps += At(from + (to - from) * step / 4);
        steps += QStringList{"mouseup", "1", "sleep", "0.1"};
        Xdotool(steps);
    }
    static void DoubleClick(QPoint at) {
        // Two left clicks 60 ms apart at one point, sent in one call after the move.
        Xdotool(At(at) + QStringList{"click", "--repeat", "2", "--delay", "60", "1"});
    }
    static inline std::unique_ptr<PrivateXServer> server;
    static inline std::unique_ptr<QProcess> pattern;
    ScratchFolder folder;
    // The receiver stores into folder's "store" and must be built after it; members are built in
    // declaration order, so folder is declared first.
    Receiver receiver{folder.file(QStringLiteral("store"))};
};

TEST_F(CaptureOnScreen, TheRegionDraggedReshapedAndMovedIsWhatIsCaptured) {
    // The page starts before StartSelecting, which waits up to 20 s for the prompt this page
    // opens.
    PageRun page(folder, CapturePage(receiver.sendUrl()));
    EXPECT_EQ(page.line("called="), "[][]");
    StartSelecting();
    // Up and to the left, then the right side's handle past the left edge, then the
    // selection pushed against the top of the screen.
    Drag({700, 500}, {300, 200});
    // The first drag selects x 300..700, y 200..500. Taking the right side at x 700 past the left
    // edge to 250 leaves x 250..300, a width of 50. Moving it up by 300 from y 200 would reach y
    // -100, but the expected picture, y 0..300, shows it stops at the top and keeps its height of
    // 300.
    Drag({700, 350}, {250, 350});
    Drag({275, 300}, {275, 0});
    // A double-click inside the selection ends it, and the page then uploads the picture.
    DoubleClick({275, 100});
    EXPECT_EQ(page.line("Error="), "");
    EXPECT_EQ(receiver.picture(page.line("SavedFiles=")),
              ScreenPattern(ScreenSize.width(), ScreenSize.height()).copy(250, 0, 50, 300));
}

TEST_F(CaptureOnScreen, TheFrozenScreenHoldsNothingOfThePromptAndADoubleClickAnywhereFinishes) {
    PageRun page(folder, CapturePage(receiver.sendUrl()));
    StartSelecting();
    // Up and to the right, over where the prompt stood; then a double-click on the
    // bare screen beside the selection.
    Drag({380, 460}, {650, 320});
    // (380,460) to (650,320) selects x 380..650, y 320..460, i.e. 270 by 140. The double-click at
    // (900,700) lies outside it and still finishes. The expected pixels come from the pattern
    // alone, so nothing of the prompt may show in the region.
    DoubleClick({900, 700});
    EXPECT_EQ(page.line("Error="), "");
    EXPECT_EQ(receiver.picture(page.line("SavedFiles=")),
              ScreenPattern(ScreenSize.width(), ScreenSize.height()).copy(380, 320, 270, 140));
}

TEST_F(CaptureOnScreen, EveryOtherWayOutIsCancel) {
    {
        // Each case runs in its own scope, so its page is killed before the next one opens a
        // prompt. No SendUrl is set because nothing is uploaded.
        SCOPED_TRACE("right-click on the bare screen");
        PageRun page(folder, CapturePage());
        StartSelecting();
        // Button 3 is the right button.
        Xdotool(At({100, 100}) + QStringList{"click", "3"});
        EXPECT_EQ(page.line("Error="), "cancel");
    }
    {
        SCOPED_TRACE("double-click before any selection");
        PageRun page(folder, CapturePage());
        StartSelecting();
        DoubleClick({400, 300});
        EXPECT_EQ(page.line("Error="), "cancel");
    }
    {
        SCOPED_TRACE("the prompt's close image");
        PageRun page(folder, CapturePage());
        // This click lands on the prompt itself, without StartSelecting, at a fixed offset from
        // the prompt's top-left.
        const QPoint close = Prompt() + QPoint(224 + 9, 4 + 9);
        Xdotool(At(close) + QStringList{"click", "1"});
        EXPECT_EQ(page.line("Error="), "cancel");
    }
}

TEST_F(CaptureOnScreen, ASecondCaptureWhileThePromptIsOpenIsCancelledAtOnce) {
    // second's settings are set just before its Capture. The wait on first ignores an Error of
    // "cancel", so the cancel of the second call does not end it; only first's outcome is printed.
    PageRun page(folder, QStringLiteral(R"js(
        var first = new ActiveXObject("Orvanta.Tessarex");
        first.Capture("");
        // Objects of one page share their settings, and a new object resets them.
        var second = new ActiveXObject("Orvanta.Tessarex");
        second.SendUrl = "%1";
        second.LocalExt = "png";
        second.LocalSize = "100000";
        second.Capture("imgtype:gif");
        print("second=[" + second.Error + "][" + second.Status + "]");
        waitFor(function () { return first.Error != "cancel" && first.Status == "ok"; }, 60000);
        print("first=[" + first.Error + "]");
        print("SavedFiles=" + first.SavedFiles);
    )js")
                             .arg(receiver.sendUrl()));
    // The second call comes back at once with cancel and Status ok.
    EXPECT_EQ(page.line("second="), "[cancel][ok]");
    // The first prompt is still there, the only one, and still brings its picture.
    const CommandResult prompts =
        Xdotool({"search", "--onlyvisible", "--name", "^Capture_Screen_Tessary_ActiveX$"});
    // xdotool prints one id per line, so one newline means exactly one visible prompt.
    EXPECT_EQ(prompts.out.count('\n'), 1);
    StartSelecting();
    // (10,20) to (110,70) selects 100 by 50 at (10,20).
    Drag({10, 20}, {110, 70});
    DoubleClick({50, 50});
    EXPECT_EQ(page.line("first="), "[]");
    EXPECT_EQ(receiver.picture(page.line("SavedFiles=")),
              ScreenPattern(ScreenSize.width(), ScreenSize.height()).copy(10, 20, 100, 50));
}

// In the browser host the page's objects run on the page's own thread while the prompt and
// the overlay are windows of the host's GUI thread.
TEST_F(CaptureOnScreen, ABrowserPageCapturesThroughTheHost) {
    // The host keeps its runtime files in the scratch folder. The test plays the page over the
    // channel, with create, put, call and get requests on one object id.
    HostProcess host(folder.file(QStringLiteral("runtime")), DesktopChildEnvironment());
    ASSERT_TRUE(host.started()) << host.errors().toStdString();
    ChannelClient page(host.address());
    const auto created = page.invoke("create", {"Orvanta.Tessarex"});
    ASSERT_TRUE(ReplyOk(created));
    // The new object's id is taken from value.id in the reply and names it in every later request.
    const int id = created->toObject().value("value").toObject().value("id").toInt();
    const QList<std::pair<QString, QString>> settings = {{"Lang", "en"},
                                                         {"SendUrl", receiver.sendUrl()},
                                                         {"LocalExt", "png"},
                                                         {"LocalSize", "100000"}};
    for (const auto& [name, value] : settings)
        ASSERT_TRUE(ReplyOk(page.invoke("put", {id, name, value})));
    // Capture's arguments go as an array, here one empty option string.
    const auto called = page.invoke("call", {id, "Capture", QJsonArray{""}});
    ASSERT_TRUE(ReplyOk(called));
    StartSelecting();
    Drag({120, 80}, {320, 180});
    DoubleClick({200, 100});
    QString status;
    // The outcome is seen only through get requests, so Status is polled every 100 ms, at most 600
    // times, about 60 s.
    for (int poll = 0; poll < 600 && status != "ok"; ++poll) {
        status = page.invoke("get", {id, "Status"})->toObject().value("value").toString();
        QThread::msleep(100);
    }
    EXPECT_EQ(page.invoke("get", {id, "Error"})->toObject().value("value").toString(), "");
    const QString saved =
        page.invoke("get", {id, "SavedFiles"})->toObject().value("value").toString();
    // (120,80) to (320,180) selects 200 by 100 at (120,80).
    EXPECT_EQ(receiver.picture(saved),
              ScreenPattern(ScreenSize.width(), ScreenSize.height()).copy(120, 80, 200, 100));
}

TEST(CaptureWithoutX11, EndsAtOnceWithCancelAndSaysWhy) {
    ScratchFolder folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The page runs on Qt's offscreen platform, with no X11 connection. Capture then ends during
    // the call: called= already shows cancel and ok, and standard error says why.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    PageRun page(folder, CapturePage(), environment);
    EXPECT_EQ(page.line("called="), "[cancel][ok]");
    EXPECT_EQ(page.line("Error="), "cancel");
    EXPECT_TRUE(page.finish().contains("screen capture needs an X11 display"));
}

} // namespace
