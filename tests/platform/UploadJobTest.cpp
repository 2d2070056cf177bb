/*
 * Tests an upload job and its streamed multipart body against a scripted local HTTP server. Small
 * helpers build position-dependent file content, open files into shared handles, package a
 * MultipartForm as UploadContent, and run Qt events until a condition holds or a deadline passes.
 * Each test starts a job from a content factory and runs events until the job finishes. It then
 * checks how many results were reported, the failure kind, the status, the response text and the
 * raw requests the server recorded. The last test runs two jobs at once, each on its own thread
 * with its own event loop.
 */
#include "platform/UploadJob.h"
#include "common/Files.h"
#include "platform/MultipartForm.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/ScriptedServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {
using B = ScriptedServer::Behaviour;

// Makes the value depend on the position, so a byte taken from the wrong offset shows up as a
// mismatch. Index 1 gives 7 and index 2 gives 14. The i / 251 term adds one more for every 251
// indices, so the sequence does not simply repeat every 256 bytes.
QByteArray Pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A failed open is recorded as a test failure that names the path. The unopened handle is still
// returned, so the test goes on and fails later with more detail.
std::shared_ptr<const RegularFile> Open(const QString& path) {
    auto file = std::make_shared<RegularFile>();
    EXPECT_TRUE(file->open(path)) << path.toStdString();
    return file;
}

// Returns either when done() is true or after ms milliseconds (20 s by default), and it does not
// fail on timeout. Callers therefore check the outcome themselves. The short sleep keeps the loop
// from busy-spinning between rounds of events.
void RunUntil(const std::function<bool()>& done, int ms = 20000) {
    const QDeadlineTimer guard(ms);
    while (!done() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

// Takes everything after the blank line that ends the headers. If there is no blank line, indexOf
// gives -1, so mid(3) drops only the first three bytes.
QByteArray BodyOf(const QByteArray& request) {
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

UploadContent Content(MultipartForm& form) {
    UploadContent content;
    content.contentType = form.contentType();
    content.body = form.finish();
    return content;
}
} // namespace

// The streamed body is byte for byte the one the form describes, whichever way it is cut
// into reads, on the wire, and again when a redirect makes it go out a second time.
TEST(UploadEngine, AStreamedFormIsTheAssembledFormOnTheWire) {
    ScratchFolder dir;
    const QByteArray bytes = Pattern(1'500'000); // ranges cross curl's 512 KiB pieces
    const auto file = Open(dir.write("big.bin", bytes));
    // The second argument turns field text into bytes. With Latin-1, the é in the field below is a
    // single 0xE9 byte in the body.
    MultipartForm form("b0undary", [](const QString& text) { return text.toLatin1(); });
    form.addField("originalfile", QString::fromLatin1("/p/\xe9.bin"));
    // The range runs from offset 699,999 for 800,000 bytes, ending one byte short of the file's
    // end. It starts at an odd offset and spans several of curl's pieces.
    form.addFile("uploadfile", "/p/a.bin", file, 699'999, 800'000);
    form.addFile("second", "s", file, 0, 3);
    // A zero-length part still produces its headers and the blank line, as the expected body below
    // shows.
    form.addFile("empty", "e", file, 9, 0);
    // The length 7 is passed explicitly, so the embedded NUL stays part of the data instead of
    // ending the string.
    form.addFile("inline", "i", QByteArray("in\0line", 7));
    const QByteArray head = "Content-Type: application/octet-stream\r\n\r\n";
    // Built by hand. Each part opens with --boundary, its headers and a blank line. Parts are
    // separated by CRLF, and the body ends with the closing --boundary-- line.
    const QByteArray expected =
        "--b0undary\r\nContent-Disposition: form-data; name=\"originalfile\"\r\n\r\n/p/\xe9.bin"
        "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"uploadfile\"; "
        "filename=\"/p/a.bin\"\r\n" +
        head + bytes.mid(699'999, 800'000) +
        "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"second\"; filename=\"s\"\r\n" +
        head + bytes.left(3) +
        "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"empty\"; filename=\"e\"\r\n" +
        head + "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"inline\"; " +
        "filename=\"i\"\r\n" + head + QByteArray("in\0line", 7) + "\r\n--b0undary--\r\n";
    UploadContent content = Content(form);
    EXPECT_EQ(content.contentType, "multipart/form-data; boundary=b0undary");
    ASSERT_EQ(content.body.size(), expected.size());
    // A body with file parts has no in-memory copy, so its bytes come only from read().
    EXPECT_EQ(content.body.inMemory(), nullptr);
    // Reads one byte at a time, then 4093 bytes (not a power of two), then 1 MiB, each time from
    // the offset equal to what has been collected so far. Reading stops when read() returns 0 or
    // less, and every way of cutting must reassemble to the same bytes.
    for (const qint64 step : {qint64(1), qint64(4093), qint64(1) << 20}) {
        QByteArray pieces;
        QByteArray buffer(qsizetype(step), Qt::Uninitialized);
        for (qint64 n; (n = content.body.read(pieces.size(), buffer.data(), step, nullptr)) > 0;)
            pieces += buffer.left(qsizetype(n));
        EXPECT_TRUE(pieces == expected) << "reads of " << step;
    }

    ScriptedServer server;
    // The first answer redirects with 307, so the whole body has to be streamed a second time to
    // /again. The second answer accepts it.
    server.script({{B::Answer, "HTTP/1.1 307 Again\r\nLocation: /again\r\n\r\n"},
                   {B::Answer, ScriptedServer::Ok("/stored")}});
    // The factory returns a copy of the content that was already read through above.
    UploadJob job(server.url(), [&content] { return content; });
    int results = 0;
    job.setOnResult([&](UploadJob&) { ++results; });
    ASSERT_TRUE(job.start());
    // The total is known as soon as the job starts, before any byte is sent.
    EXPECT_EQ(job.totalBytes(), expected.size());
    RunUntil([&] { return job.isFinished(); });
    EXPECT_EQ(results, 1);
    EXPECT_EQ(job.failure(), UploadJob::Failure::None) << job.errorText().toStdString();
    EXPECT_EQ(job.status(), 200);
    EXPECT_EQ(job.responseText(), "/stored");
    EXPECT_EQ(job.processedBytes(), expected.size());
    // Both the redirected and the final request carry the same Content-Length and an identical
    // body.
    ASSERT_EQ(server.requests.size(), 2);
    for (const QByteArray& request : server.requests) {
        EXPECT_TRUE(request.contains("\r\nContent-Length: " + QByteArray::number(expected.size()) +
                                     "\r\n"));
        EXPECT_TRUE(BodyOf(request) == expected);
    }
}

// A file that became shorter than its part fails the request; the server never gets a
// whole request with other bytes in it, and the request is not sent again. A file removed
// meanwhile still gives the bytes it had, from the descriptor the body holds.
TEST(UploadEngine, AFileThatShrinksFailsTheRequestInsteadOfSendingOtherBytes) {
    ScratchFolder dir;
    // 4 MiB, all of it in one part, so the truncation below happens while the body is still being
    // streamed.
    const QByteArray bytes = Pattern(4 << 20);
    const QString path = dir.write("shrinks.bin", bytes);
    ScriptedServer server;
    server.script({{B::Answer, ScriptedServer::Ok("/stored")}});
    // Each call of the returned factory opens the path anew and describes the whole 4 MiB file.
    const auto makeForm = [](const QString& from) {
        return [from] {
            MultipartForm form("b");
            form.addFile("uploadfile", from, Open(from), 0, 4 << 20);
            return Content(form);
        };
    };
    UploadJob job(server.url(), makeForm(path));
    int results = 0;
    job.setOnResult([&](UploadJob&) { ++results; });
    ASSERT_TRUE(job.start());
    // The first pieces went out or are about to; the rest of the file is gone.
    ASSERT_TRUE(QFile::resize(path, 3 << 20));
    RunUntil([&] { return job.isFinished(); });
    EXPECT_EQ(results, 1);
    EXPECT_EQ(job.failure(), UploadJob::Failure::Transfer);
    EXPECT_EQ(job.errorText(), "The file became shorter while it was being sent");
    // Status 0: no HTTP answer was received.
    EXPECT_EQ(job.status(), 0);
    // Runs events a little longer, so a late request or a second result would be counted before
    // the checks.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // No complete request reached the server.
    EXPECT_TRUE(server.requests.isEmpty());

    const QString removed = dir.write("removed.bin", bytes);
    UploadJob kept(server.url(), makeForm(removed));
    ASSERT_TRUE(kept.start());
    // Removing a file, unlike truncating it, leaves the open descriptor able to read its original
    // length, so the full upload still goes out.
    ASSERT_TRUE(QFile::remove(removed));
    RunUntil([&] { return kept.isFinished(); });
    EXPECT_EQ(kept.status(), 200) << kept.errorText().toStdString();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(BodyOf(server.requests.first()).contains(bytes));
}

// One result per job, whatever its handler does: killing or releasing the job from inside
// the result, or starting the next one. A killed job reports nothing.
TEST(UploadEngine, AJobReportsItsResultExactlyOnce) {
    ScriptedServer server;
    server.script({{B::Answer, ScriptedServer::Ok("one")}});
    // An in-memory body of one byte, enough to get a quick answer from the server.
    const auto small = [] { return UploadContent{"text/plain", RequestBody("x")}; };
    int results = 0;
    UploadJobPtr next;
    UploadJobPtr job(new UploadJob(server.url(), small));
    // Inside its own result the handler kills the job, resets the pointer that holds it, and
    // creates and starts the next job. The counter must still end at exactly 2.
    job->setOnResult([&](UploadJob& self) {
        ++results;
        self.kill();
        job.reset(); // released inside its own result
        next.reset(new UploadJob(server.url(), small));
        next->setOnResult([&](UploadJob& second) {
            ++results;
            second.kill();
        });
        EXPECT_TRUE(next->start());
    });
    ASSERT_TRUE(job->start());
    // next is only created inside the first result, so it is checked for null before use.
    RunUntil([&] { return next && next->isFinished(); });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(results, 2);
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(next->status(), 200);

    // The server now takes the request and never answers.
    server.script({{B::Hang, {}}});
    UploadJob hung(server.url(), small);
    hung.setOnResult([&](UploadJob&) { ++results; });
    ASSERT_TRUE(hung.start());
    // Waits for the third request to arrive, so the kill below happens while a request is in
    // flight.
    RunUntil([&] { return server.requests.size() == 3; });
    hung.kill();
    // kill() sets the failure at once, without waiting for events.
    EXPECT_EQ(hung.failure(), UploadJob::Failure::Killed);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Still 2: the killed job's result handler never ran.
    EXPECT_EQ(results, 2);
    EXPECT_FALSE(hung.start()); // a job runs once
}

// Each page's thread runs its own jobs on its own event loop at the same time as others.
TEST(UploadEngine, JobsRunOnThreadsOfTheirOwn) {
    ScratchFolder dir;
    const QByteArray bytes = Pattern(3 << 20);
    const QString path = dir.write("t.bin", bytes);
    ScriptedServer server;
    server.script({{B::Answer, ScriptedServer::Ok("/t")}});
    // Atomic because both worker threads increment it.
    std::atomic<int> accepted{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 2; ++i) {
        // Each thread builds its job inside its own function, so the job belongs to that thread.
        // The result handler quits that thread's loop.
        threads.emplace_back(QThread::create([&] {
            QEventLoop loop;
            UploadJob job(server.url(), [&] {
                MultipartForm form("b");
                form.addFile("uploadfile", "t.bin", Open(path), 0, bytes.size());
                return Content(form);
            });
            job.setOnResult([&](UploadJob& done) {
                if (done.status() == 200)
                    ++accepted;
                loop.quit();
            });
            // If start fails, the thread ends without running its loop, and accepted stays below
            // 2.
            if (job.start())
                loop.exec();
        }));
        threads.back()->start();
    }
    // Keeps this thread's events running while waiting, so the server created here can go on
    // answering both threads.
    RunUntil([&] {
        return std::all_of(threads.begin(), threads.end(),
                           [](const auto& thread) { return thread->isFinished(); });
    });
    // The threads have normally finished by now; wait() bounds the join at 5 s each.
    for (const auto& thread : threads)
        ASSERT_TRUE(thread->wait(5000));
    EXPECT_EQ(accepted, 2);
    ASSERT_EQ(server.requests.size(), 2);
    for (const QByteArray& request : server.requests)
        EXPECT_TRUE(BodyOf(request).contains(bytes));
}
