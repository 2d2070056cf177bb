/*
 * Ties the script-visible properties and setters of the page's object to the page's one CallState:
 * every getter reads and every setter writes that shared record, so objects of the same page see
 * each other's results. Construction resets the results and prepares the page's temporary folder;
 * destruction releases any pending upload request and consent question.
 */
#include "bridge/Tessarex.h"

#include "bridge/PageContext.h"
#include "bridge/UploadRun.h"
#include "common/Numbers.h"
#include "common/PrivateFolder.h"

// Only results and settings are reset; UploadUrl, RunMode, FileList and SavedNames keep what
// earlier objects of the page left there.
Tessarex::Tessarex(PageContext& page, QObject* parent) : QObject(parent), m_page(page) {
    CallState& s = state();
    s.Style.clear();
    s.Body.clear();
    s.OriginalFiles.clear();
    s.SavedFiles.clear();
    s.Error.clear();
    s.RunIndex = 0;
    s.RunDone = false;
    s.TempFolder = PrepareTempFolder(page.tempSubFolder());
    s.Lang = QStringLiteral("zh-cn");
    s.LocalSize = 0;
    s.LocalExt.clear();
}

Tessarex::~Tessarex() {
    CallState& s = state();
    // The request and consent released here are the page's, even when another object of the same
    // page started them.
    ReleaseUploadRequest(s);
    s.FileList.clear();
    s.SavedNames.clear();
}

CallState& Tessarex::state() const {
    return m_page.callState();
}

QString Tessarex::Version() const {
    return QStringLiteral("3.3.0.0");
}
QString Tessarex::Style() const {
    return state().Style;
}
QString Tessarex::Body() const {
    return state().Body;
}
QString Tessarex::OriginalFiles() const {
    return state().OriginalFiles;
}
QString Tessarex::SavedFiles() const {
    return state().SavedFiles;
}
QString Tessarex::Error() const {
    return state().Error;
}

QString Tessarex::Status() const {
    const CallState& s = state();
    // "" means a run is still pending: for example, with Error "" and RunDone false the page keeps
    // waiting.
    return (!s.Error.isEmpty() || s.RunDone) ? QStringLiteral("ok") : QString();
}

void Tessarex::put_SendUrl(const QString& value) {
    // Every file address of a run is this text plus "&rnd=" and the file's number, added in
    // UploadNext.
    state().UploadUrl = value + QStringLiteral("&action=local&type=local");
}

void Tessarex::put_Lang(const QString& value) {
    const QString lang = value.toLower();
    // For example "ZH-TW" becomes "zh-tw", while "fr" or "" becomes "en".
    const bool known = lang == QLatin1String("zh-cn") || lang == QLatin1String("zh-tw");
    state().Lang = known ? lang : QStringLiteral("en");
}

void Tessarex::put_LocalSize(const QString& value) {
    // A value that does not parse leaves the previous limit; the number is in kilobytes, since
    // UploadFile divides the file size by 1024 before comparing.
    if (const auto number = ParseNumeric(value))
        state().LocalSize = RoundToInt32(*number);
}

void Tessarex::put_LocalExt(const QString& value) {
    state().LocalExt = value.toLower();
}

QString Tessarex::Test() const {
    return QStringLiteral("Tessary");
}
