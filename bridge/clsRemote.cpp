#include "bridge/clsRemote.h"

#include "common/ScriptError.h"
#include "platform/NetworkAddress.h"
#include "platform/ObjectFactory.h"

#include <algorithm>

#include <exception>
#include <memory>

clsRemote::clsRemote(const QString& pageAddress, Limits limits)
    : m_pageAddress(pageAddress), m_limits(limits), m_bytesLeft(limits.totalBytes) {}

QString clsRemote::GetRemotePage(const QString& s_Url) {
    if (!m_started) {
        // The page's own address is looked at once, when the call first needs it.
        m_started = true;
        // Without a page there is nothing to judge by: the caller named the address itself.
        m_publicOnly = !m_pageAddress.isEmpty() && !IsLocalNetworkHost(m_pageAddress);
        m_deadline = QDeadlineTimer(m_limits.totalMs);
    }
    if (m_bytesLeft <= 0 || m_deadline.hasExpired())
        return QString();
    QString result;
    // Every step runs; only the latest failure is kept and looked at once, at the end.
    bool failed = false;
    const auto attempt = [&failed](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
            failed = true;
        }
    };
    XmlHttpRequestPtr request;
    attempt([&] {
        request =
            ObjectFactory::instance().CreateXmlHttpRequest(QStringLiteral("Microsoft.XMLHTTP"));
    });
    // Without a request object every later step fails too.
    if (!request)
        return QString();
    attempt([&] {
        request->Open(QStringLiteral("Get"), s_Url, false);
        request->setResponseLimit(std::min(MaxDocumentBytes, m_bytesLeft));
        request->setPublicAddressesOnly(m_publicOnly);
        request->setTimeLimitMs(int(std::max<qint64>(m_deadline.remainingTime(), 1)));
    });
    attempt([&] { request->send(); });
    qint32 status = 0;
    attempt([&] { status = request->Status(); });
    if (!failed && status == 200) {
        attempt([&] {
            const QByteArray body = request->responseBody();
            m_bytesLeft -= body.size();
            result = BytesToText(body, QStringLiteral("utf-8"));
        });
    }
    return failed ? QString() : result;
}

QString clsRemote::BytesToText(const QByteArray& bytes, const QString& charset) {
    std::unique_ptr<Stream> stream = ObjectFactory::instance().CreateStream();
    stream->setType(Stream::TypeBinary);
    stream->Mode = 3;
    stream->Open();
    stream->Write(bytes);
    stream->setPosition(0);
    stream->setType(Stream::TypeText);
    stream->setCharset(charset);
    const QString text = stream->ReadText();
    stream->Close();
    return text;
}

std::function<QString(const QString& url, const QString& pageAddress)>
MakeRemotePageFetcher(clsRemote::Limits limits) {
    auto remote = std::make_shared<std::unique_ptr<clsRemote>>();
    return [remote, limits](const QString& url, const QString& pageAddress) {
        if (!*remote)
            *remote = std::make_unique<clsRemote>(pageAddress, limits);
        return (*remote)->GetRemotePage(url);
    };
}
