#pragma once

#include "host/ChannelTransport.h"
#include "host/Components.h"
#include "host/PageSession.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <QWebChannel>
#include <optional>

// One page's channel as a page connection sets it up (the host object published on a
// channel behind the page's transport), without the socket: each text message goes
// through the transport's admission check and then the channel's own handling. Shared by
// the channel fuzzer and the corpus replay test.
//
// While a page exists, only what stays inside the process runs: Tessarex's properties and
// its Test method. Every other member (clipboard, screen, office, upload, file reading)
// and the upload control's window are still looked up, and their arguments counted and
// coerced, then refused with error 70.
class ChannelFuzzPage {
public:
    ChannelFuzzPage();
    ~ChannelFuzzPage();
    ChannelFuzzPage(const ChannelFuzzPage&) = delete;
    ChannelFuzzPage& operator=(const ChannelFuzzPage&) = delete;

    // Each line of `input` is one text message from the page (UTF-8, a trailing "\r"
    // kept); the thread's pending events run after each.
    void feed(const QByteArray& input);
    // Calls a page method the way the page library does, returning the answer's data or
    // nullopt when no answer came.
    std::optional<QJsonValue> invoke(const QString& method, const QJsonArray& arguments);
    // Whether the page still gets a normal object made and its method called: a
    // Tessarex, whose Test answers "Tessary".
    bool answersNormally();

private:
    ComponentGate m_previousGate;
    QStringList m_sent;
    int m_nextId = 1000000;
    PageSession m_session;
    QWebChannel m_channel;
    ChannelTransport m_transport;
};
