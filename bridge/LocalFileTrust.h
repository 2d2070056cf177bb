#pragma once

#include <QString>
#include <QStringList>

// Whether a local file a page names may go to a server, judged by where the path really
// leads (links followed, ".." resolved), never by how it is written.
enum class LocalFileTrust {
    Own,   // made by the components for this page, or in a folder freed for batch use
    Ask,   // any other file of the user's: only with the user's consent
    Never, // the kernel's and devices' pseudo-files (/proc, /sys, /dev), or no file at all
};

LocalFileTrust JudgeLocalFile(const QString& path, const QString& pageFolder);

// Folders whose files are uploaded without asking, for batch use of the components
// (`tessary script --upload-without-asking DIR`). Replaces the list; safe from any thread.
void SetFoldersUploadedWithoutAsking(const QStringList& folders);
QStringList FoldersUploadedWithoutAsking();
