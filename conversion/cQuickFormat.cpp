/*
 * Rebuilds the formatting context of a web fragment from the clipboard's "HTML Format" text.
 * QuickFormat checks the StartHTML offset, the SourceURL and the fragment markers. It takes the
 * text before the fragment as the head, or the fetched page's text before its body tag when the
 * clipboard has no head. It then removes scripts and comments from that head.
 * replaceLinkedStyleSheets swaps each stylesheet link for the fetched sheet text, using
 * BaseAddress and ResolveUrl to make each address absolute.
 */
#include "conversion/cQuickFormat.h"

#include "common/RegExp.h"
#include "common/RegexOps.h"
#include "common/TextHelpers.h"
#include "conversion/OfficeHtml.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {
const QString StartMarker = u"<!--StartFragment-->"_s;
const QString EndMarker = u"<!--EndFragment-->"_s;
const QString MarkerElement = u"<span id=Tessary_Temp_Span>&nbsp;</span>"_s;
const QString LinkPattern = uR"re(<link\s+?[^>]*?href\s*?=\s*?["']([^'"]+?)["'][^>]*?>)re"_s;

QString StyleBlock(QString sheet) {
    // A sheet that closed the element would put its own markup into the page.
    sheet.replace(u"</style"_s, u"<\\/style"_s, Qt::CaseInsensitive);
    return u"\r\n<style>\r\n"_s + sheet + u"\r\n</style>\r\n"_s;
}

bool IsWebAddress(const QString& address) {
    return address.startsWith(u"http://"_s) || address.startsWith(u"https://"_s);
}
} // namespace

cQuickFormat::cQuickFormat(QString& errorText, PageFetcher fetchPage)
    : m_errorText(errorText), m_fetchPage(std::move(fetchPage)) {}

void cQuickFormat::QuickFormat(QString& s_Style, QString& s_Body,
                               const ClipboardHtmlReader& readClipboardHtml) {
    QCoreApplication::processEvents();
    m_errorText.clear();
    s_Style.clear();
    s_Body.clear();
    const QString clipboardText = readClipboardHtml ? readClipboardHtml() : QString();
    if (clipboardText.isEmpty())
        return;

    const QString startValue = GetHeaderValue(clipboardText, u"StartHTML"_s);
    // Only plain digits are accepted, so a sign or a blank in the offset ends the call.
    if (startValue.isEmpty() || RegexTest(u"[^0123456789]+"_s, startValue))
        return;
    bool inRange = false;
    const qint64 startOffset = startValue.toLongLong(&inRange);
    // An offset beyond the text leaves no document, like one that does not fit a number.
    if (!inRange || startOffset <= 0 || startOffset >= clipboardText.size())
        return;

    const QString sourceAddress = GetHeaderValue(clipboardText, u"SourceURL"_s);
    // "http" plus "://" admits both http and https addresses; any other scheme ends the call.
    if (!sourceAddress.startsWith(u"http"_s) || !sourceAddress.contains(u"://"_s))
        return;
    const QString base = BaseAddress(sourceAddress);

    const QString document = clipboardText.mid(startOffset);
    const qsizetype start = document.indexOf(StartMarker, 0, Qt::CaseInsensitive);
    const qsizetype end = document.lastIndexOf(EndMarker, -1, Qt::CaseInsensitive);
    // The first start marker and the last end marker are used, so the fragment covers everything
    // between the outermost pair.
    if (start < 0 || end < 0 || start >= end)
        return;
    QString before = document.left(start);
    const QString after = document.mid(end + EndMarker.size());

    // Browsers on this desktop put only the copied fragment on the clipboard, without the
    // page's head: that context then comes from the page itself.
    if (!RegexTest(u"<head[\\s>/]"_s, before) && IsWebAddress(sourceAddress)) {
        const QString page = m_fetchPage ? m_fetchPage(sourceAddress, sourceAddress) : QString();
        RegExp bodyTag;
        bodyTag.Pattern = u"<body[\\s>/]"_s;
        bodyTag.IgnoreCase = true;
        const QList<RegExpMatch> found =
            page.isEmpty() ? QList<RegExpMatch>() : bodyTag.Execute(page);
        // When the fetch gives nothing or the page has no body tag, the clipboard's own text
        // before the fragment stays.
        if (!found.isEmpty())
            before = page.left(found.first().firstIndex);
    }

    // "([^a]|a)" matches any character, line breaks included, so scripts that span several lines
    // also go. Scripts are removed before comments.
    before = RegexReplace(before, uR"re(<script[^>]*?>([^a]|a)*?</script>)re"_s, QString());
    before = RegexReplace(before, uR"re(<!--([^a]|a)*?-->)re"_s, QString());
    before = replaceLinkedStyleSheets(before, base, sourceAddress);

    s_Body = before + MarkerElement + after;
    // Taken after the link replacement, so the fetched sheets are among the collected style
    // elements.
    s_Style = CollectStyleElements(before, uR"re(<style.*?>([^a]|a)+?</style>)re"_s);
    if (!s_Style.isEmpty())
        s_Style += u"\r\n"_s;
}

QString cQuickFormat::replaceLinkedStyleSheets(const QString& before, const QString& base,
                                               const QString& pageAddress) {
    RegExp links;
    links.Pattern = LinkPattern;
    links.IgnoreCase = true;
    links.Global = true;
    QString output;
    qsizetype next = 0;
    int sheets = 0;
    for (const RegExpMatch& match : links.Execute(before)) {
        // Icons, feeds and the like stay as they are.
        if (!RegexTest(u"css|Stylesheet"_s, match.value))
            continue;
        const QString href = RegexReplace(match.value, LinkPattern, u"$1"_s);
        // The counter only advances when a fetcher exists. From the 33rd stylesheet link on, no
        // fetch is made.
        const QString fetched = m_fetchPage && ++sheets <= MaxStyleSheets
                                    ? m_fetchPage(ResolveUrl(base, href), pageAddress)
                                    : QString();
        output += QStringView(before).mid(next, match.firstIndex - next);
        // A link whose sheet could not be fetched, or is over the limit, is dropped with nothing
        // put in its place.
        if (!fetched.isEmpty())
            output += StyleBlock(fetched);
        next = match.firstIndex + match.value.size();
    }
    output += QStringView(before).mid(next);
    return output;
}

QString cQuickFormat::BaseAddress(const QString& sourceAddress) {
    // The query and fragment are no part of the path, whatever "/" they hold.
    qsizetype pathEnd = sourceAddress.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = sourceAddress.indexOf(stop);
        if (at >= 0 && at < pathEnd)
            pathEnd = at;
    }
    const QString address = sourceAddress.left(pathEnd);
    const qsizetype scheme = address.indexOf(u"://"_s);
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    if (address.indexOf(u'/', hostStart) < 0)
        return address; // no path: scheme and host are the base
    return address.left(address.lastIndexOf(u'/'));
}

QString cQuickFormat::ResolveUrl(const QString& base, const QString& href) {
    // Absolute addresses stand as they are; a scheme-relative one takes the page's scheme.
    if (href.contains(u"://"_s))
        return href;
    const qsizetype scheme = base.indexOf(u"://"_s);
    if (href.startsWith(u"//"_s) && scheme > 0)
        return base.left(scheme) + u':' + href;

    QString root = base;
    if (scheme >= 0) {
        const qsizetype hostEnd = base.indexOf(u'/', scheme + 3);
        root = hostEnd < 0 ? base : base.left(hostEnd);
    }
    if (href.startsWith(u'/'))
        return root + href;
    if (href.startsWith(u"./"_s))
        return base + href.mid(1);
    // A name such as ".s.css" that starts with "." but not with "./" or "../" skips the climbing
    // loop and joins the base.
    if (!href.startsWith(u'.'))
        return base + u'/' + href;
    QString climbed = base;
    QString rest = href;
    while (rest.startsWith(u"../"_s)) {
        // Climbing stops at the root.
        if (climbed != root)
            climbed = climbed.left(climbed.lastIndexOf(u'/'));
        rest = rest.mid(3);
    }
    return climbed + u'/' + rest;
}
