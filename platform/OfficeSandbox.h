#pragma once

#include <QString>

// What keeps the headless office to itself: no network and no files outside our folder.

// Runs in the office's child process between fork and exec: gives it a network namespace
// of its own, which holds only a loopback device that is down, so no document can make the
// office fetch anything (linked pictures, remote templates, a tracker's pixel). Root gets
// the namespace directly; another user through a user namespace that maps the user to
// itself. Where neither is allowed the office runs without it and the settings of
// WriteOfficeSettings still keep it from fetching. Only async-signal-safe calls.
void IsolateOfficeFromNetwork();

// Writes the settings the office reads from its profile (`profile` is the folder passed as
// its user installation) before its first start: no link updates, and no linked resource
// loaded for a document, in case the network namespace is not available. False when the
// file cannot be written.
bool WriteOfficeSettings(const QString& profile);

// The disk space the files under `folder` take, without following links.
qint64 FolderBytes(const QString& folder);
