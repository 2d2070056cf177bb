/*
 * Runs the script command. It takes any number of leading --upload-without-asking FOLDER pairs,
 * then exactly one script file, and registers those folders. It then reads the file as UTF-8 and
 * hands it to a PageRunner, whose result becomes the exit code. Bad arguments or an unreadable
 * file print a message and return 2.
 */
#include "bridge/LocalFileTrust.h"
#include "host/Commands.h"
#include "host/PageRunner.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

int RunScriptCommand(const QStringList& arguments) {
    // Batch use: the user names, up front, the folders whose files may be uploaded without
    // being asked one run at a time.
    QStringList freeFolders;
    QStringList rest = arguments;
    // Options must come before the file: "--upload-without-asking /a x.js" leaves [x.js], while
    // putting the option after the file leaves three arguments and gets the usage message.
    while (rest.size() >= 2 && rest.first() == QLatin1String("--upload-without-asking")) {
        const QFileInfo folder(rest.at(1));
        if (!folder.isDir()) {
            std::fprintf(stderr, "tessary script: %s is not a folder\n", qPrintable(rest.at(1)));
            return 2;
        }
        // Stored absolute, so a relative folder name is resolved against the current directory at
        // this point.
        freeFolders.append(folder.absoluteFilePath());
        rest = rest.mid(2);
    }
    if (rest.size() != 1) {
        std::fputs("usage: tessary script [--upload-without-asking FOLDER]... FILE.js\n", stderr);
        return 2;
    }
    SetFoldersUploadedWithoutAsking(freeFolders);
    QFile file(rest.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tessary script: cannot read %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 2;
    }
    const QString code = QString::fromUtf8(file.readAll());
    PageRunner runner;
    return runner.run(code, file.fileName());
}
