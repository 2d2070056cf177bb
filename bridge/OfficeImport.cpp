/*
 * Turns Word documents and Excel sheets that the page names into the shared call state's Style and
 * Body, as HTML or as pictures, then starts an upload run whose mode picks which references in
 * Body are collected. Every file name first goes through PageDocument, so a document the page may
 * not read reaches the converters as an empty name. The converters report failures through the
 * call state's Error they are given.
 */
#include "bridge/CallState.h"
#include "bridge/Tessarex.h"
#include "bridge/UploadRun.h"
#include "common/Options.h"
#include "common/PrivateFolder.h"
#include "conversion/cExcel.h"
#include "conversion/cWord.h"

namespace {
// The document a page names, or "" (a missing file) when the page may not read it.
QString PageDocument(const CallState& s, const QString& file) {
    return MayPageReadFile(file, s.TempFolder) ? file : QString();
}
} // namespace

QString Tessarex::GetExcelWorkSheetName(const QString& s_File) {
    CallState& s = state();
    cExcel excel(s.Error);
    excel.setTempFolder(s.TempFolder);
    QString names;
    // The sheet names are read only when the converter succeeds; otherwise the result is "".
    return excel.GetExcelWorkSheetName(PageDocument(s, s_File), names) ? names : QString();
}

void Tessarex::ImportExcelSheet(const QString& s_File, qint16 n_SheetIndex, const QString& s_Opt) {
    CallState& s = state();
    const QString mode = GetOption(s_Opt, QStringLiteral("mode"), QString());
    cExcel excel(s.Error);
    excel.setTempFolder(s.TempFolder);
    // Any mode other than "img", including none, gives HTML; the "excel" run mode collects the
    // pictures of the sheet's files folder.
    if (mode != QLatin1String("img")) {
        if (excel.Excel2HTML(PageDocument(s, s_File), n_SheetIndex, s_Opt, s.Style, s.Body))
            StartRun(s, QStringLiteral("excel"));
        return;
    }
    // Picture output carries no style, so the previous Style must not linger.
    s.Style.clear();
    if (excel.Excel2Images(PageDocument(s, s_File), n_SheetIndex, s_Opt, s.Body))
        StartRun(s, QStringLiteral("wordimage"));
}

void Tessarex::ImportWord(const QString& s_File, const QString& s_Opt) {
    CallState& s = state();
    const QString mode = GetOption(s_Opt, QStringLiteral("mode"), QString());
    cWord word(s.Error);
    word.setTempFolder(s.TempFolder);
    // For Word only "html" gives HTML and every other mode gives pictures, the reverse default of
    // the Excel import above.
    if (mode == QLatin1String("html")) {
        QString html;
        if (!word.Word2HTML(PageDocument(s, s_File), html))
            return;
        // The result of OptimizeHTML is not checked, so the run starts with whatever it left in
        // Style and Body.
        word.OptimizeHTML(QStringLiteral("import"), html, s_Opt, s.Style, s.Body);
        StartRun(s, QStringLiteral("word"));
        return;
    }
    s.Style.clear();
    if (word.Word2Images(PageDocument(s, s_File), s_Opt, s.Body))
        StartRun(s, QStringLiteral("wordimage"));
}
