// libFuzzer entry: feeds arbitrary bytes to a page's channel as text messages, one per
// line, then checks that the page still gets an object made and called. Crashes, hangs,
// sanitizer reports and a page that no longer answers are findings.
#include "tests/fuzz/ChannelFuzzInput.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The components may make widgets; none is shown here, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page's temporary folder lives in a runtime folder of the run's own.
    static QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChannelFuzzPage page;
    page.feed(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!page.answersNormally())
        std::abort();
    return 0;
}
