#pragma once

#include <QString>

struct UploadPageState;

// Prepares and sends the next block of the run (start: the first of a new run), or ends
// the run. A block that cannot go out refuses its file and the run goes on.
void SendNext(UploadPageState& page, bool start);
// Drops the request in flight and marks the run finished.
void StopTransfer(UploadPageState& page);
// The address of the current block of the current file.
QString BlockAddress(const UploadPageState& page);
// The address that tells the server to drop the current file's partial copy.
QString CancelAddress(const UploadPageState& page);
