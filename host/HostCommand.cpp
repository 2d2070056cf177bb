/*
 * Runs the host command. It parses the options, merges in the settings file, opens the upload
 * receiver unless turned off, starts the browser host, and then runs the Qt event loop. Returns 2
 * for a usage error, 1 for a failure, and otherwise the event loop's exit code.
 */
#include "bridge/LocalFileTrust.h"
#include "common/PrivateFolder.h"
#include "common/ScriptError.h"
#include "host/BrowserHost.h"
#include "host/Commands.h"
#include "host/HostSettingsFile.h"
#include "host/StopSignals.h"
#include "host/UploadReceiver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

namespace {

constexpr quint16 DefaultPort = 47801;

int Usage() {
    std::fputs("usage: tessary host [--port N] [--origin URL]... [--config FILE] [--no-receiver]\n"
               "                    [--folder DIR] [--receiver-port N] [--max-message-bytes N]\n"
               "                    [--upload-without-asking FOLDER]...\n",
               stderr);
    return 2;
}

// Accepts digits up to 65535, so "70000" or "abc" fails and leaves *port unchanged; 0 passes.
bool ParsePort(const QString& text, quint16* port) {
    bool ok = false;
    const uint number = text.toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    *port = quint16(number);
    return true;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "tessary host: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int RunHostCommand(const QStringList& arguments) {
    BrowserHostSettings settings;
    settings.port = DefaultPort;
    bool receiver = true;
    quint16 receiverPort = 0;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/tessary/uploads");
    QString configPath;
    QStringList origins;
    QStringList freeFolders;
    QString portText;
    bool receiverGiven = false;
    bool folderGiven = false;
    // Every option except --no-receiver takes the next argument as its value, so an option at the
    // very end prints the usage text.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (option == QLatin1String("--no-receiver")) {
            receiver = false;
            receiverGiven = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return Usage();
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--port")) {
            portText = value;
        } else if (option == QLatin1String("--origin")) {
            origins.append(value);
        } else if (option == QLatin1String("--upload-without-asking")) {
            // The folder must exist now, and it is stored as an absolute path. The option may
            // repeat.
            if (!QFileInfo(value).isDir())
                return Fail(value + QStringLiteral(" is not a folder"));
            freeFolders.append(QFileInfo(value).absoluteFilePath());
        } else if (option == QLatin1String("--config")) {
            configPath = value;
        } else if (option == QLatin1String("--folder") && !value.isEmpty()) {
            folder = value;
            folderGiven = true;
        } else if (option == QLatin1String("--receiver-port")) {
            // The receiver port is checked here, but the main port is only kept as text so that
            // the file's port can fill in when the command line gives none.
            if (!ParsePort(value, &receiverPort))
                return Usage();
        } else if (option == QLatin1String("--max-message-bytes")) {
            bool ok = false;
            settings.maxMessageBytes = value.toLongLong(&ok);
            // Values under 1024, or anything that is not a number, print the usage text.
            if (!ok || settings.maxMessageBytes < 1024)
                return Usage();
        } else {
            return Usage();
        }
    }

    // The settings file adds origins; the command line wins for everything else.
    if (configPath.isEmpty() && QFileInfo::exists(DefaultHostSettingsPath()))
        configPath = DefaultHostSettingsPath();
    // Without --config, the default settings file is used only if it exists.
    if (!configPath.isEmpty()) {
        HostFileSettings file;
        QString error;
        if (!ReadHostSettingsFile(configPath, &file, &error))
            return Fail(error);
        // The file's origins come first, and command-line origins are appended to them below.
        settings.origins = file.origins;
        if (portText.isEmpty())
            portText = file.port;
        if (!folderGiven && !file.folder.isEmpty())
            folder = file.folder;
        if (!receiverGiven && !file.receiver.isEmpty())
            receiver = file.receiver == QLatin1String("on");
    }
    settings.origins += origins;
    SetFoldersUploadedWithoutAsking(freeFolders);
    // The port is checked only after the merge, so a bad port from the file also ends in the usage
    // text.
    if (!portText.isEmpty() && !ParsePort(portText, &settings.port))
        return Usage();

    std::unique_ptr<UploadReceiver> uploads;
    if (receiver) {
        uploads = std::make_unique<UploadReceiver>();
        QString error;
        if (!uploads->open(folder, receiverPort, &error))
            return Fail(QStringLiteral("upload receiver: %1").arg(error));
        // The URLs use the port the receiver reports after opening, not receiverPort as given.
        settings.info.sendUrl =
            QStringLiteral("http://127.0.0.1:%1/upload?from=tessary").arg(uploads->port());
        settings.info.filesUrl = uploads->baseUrl();
    }

    BrowserHost host;
    QString error;
    if (!host.listen(settings, &error))
        return Fail(error);
    // The host's own folder for its pages, made now so that what hosts and scripts that
    // are gone left behind is removed at start, not at the first page's first object.
    try {
        // Failing to make the folder is only reported; the host keeps running.
        ProcessFolderPath();
    } catch (const ScriptError& error) {
        std::fprintf(stderr, "tessary host: %s\n", qPrintable(error.description()));
    }
    StopSignals stop;
    // The host stops before announcing itself if it cannot be stopped cleanly later.
    if (!stop.isReady())
        return Fail(QStringLiteral("cannot watch for stop signals"));

    if (uploads) {
        std::fprintf(stderr,
                     "tessary host: upload receiver on http://127.0.0.1:%u/, storing in %s\n",
                     unsigned(uploads->port()), qPrintable(uploads->folder()));
    }
    std::fprintf(stderr, "tessary host: pages from %s may connect\n",
                 qPrintable(host.origins().origins().join(QStringLiteral(", "))));
    // The only line written to stdout; both streams are flushed before the event loop blocks.
    std::printf("listening on %s\n", qPrintable(host.address()));
    std::fflush(stdout);
    std::fflush(stderr);
    return QCoreApplication::exec();
}
