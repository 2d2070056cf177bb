#pragma once

#include <QString>

// The user's private folder tree, where the components keep the files they make for pages:
//
//   <private>/proc-<random>/lock             held (flock) by the process for its lifetime
//   <private>/proc-<random>/page-<random>/   one page context's files
//
// <private> is $XDG_RUNTIME_DIR/Tessary/ or <system temp>/Tessary-<uid>/, mode 0700. A
// process only ever wipes its own folder and its pages' folders; folders of processes that
// are gone are removed when any process sets its own folder up. Every function is safe to
// call from several threads at once.

// Where the private folder is (ends in "/"), without touching the disk.
QString TempFolderPath();

// A name for a new page context's folder that no page can guess: "page-" and 128 bits
// from the system's cryptographic source.
QString NewPageFolderName();

// Wipes and re-creates the page's folder inside this process's folder and returns it
// (ends in "/"). Sets the process's folder up first when needed. Raises ScriptError
// (PathFileAccess) when a folder cannot be made safe: a link, another user's folder, not a
// plain name.
QString PrepareTempFolder(const QString& pageFolderName);

// Removes the page's folder (the page is gone). Never lets events run, so it may be called
// from a destructor; does nothing when the process has no folder yet.
void RemovePageFolder(const QString& pageFolderName);

// This process's own folder (ends in "/"), set up on first use; raises like
// PrepareTempFolder.
QString ProcessFolderPath();

// Whether a page whose folder is `pageFolder` may have the components read the local file
// `path`. Inside the user's private folder tree only files below the page's own folder
// qualify: never another page's, another process's or the tree's top level. The path is
// judged where it resolves to (links followed, ".." resolved); one that does not resolve
// counts as missing. Files outside the tree are not this function's business (true).
bool MayPageReadFile(const QString& path, const QString& pageFolder);
