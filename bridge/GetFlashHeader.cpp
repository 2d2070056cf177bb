#include "bridge/CallState.h"
#include "bridge/Tessarex.h"
#include "common/PrivateFolder.h"
#include "conversion/cFlashHeader.h"

QString Tessarex::GetFlashHeader(const QString& s_File) {
    cFlashHeader header(state().Error);
    // A file the page may not read is parsed as one that is not there.
    if (!header.Parse(MayPageReadFile(s_File, state().TempFolder) ? s_File : QString()))
        return QString();
    return QString::number(header.Width()) + QLatin1Char('|') + QString::number(header.Height());
}
