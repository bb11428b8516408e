#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// What one POST to an IndexNow engine carries. The request itself (HTTP/1.0, its Host and
// Content-Length lines) is the HTTP client's: BuildPostRequest.

// The Content-Type of every POST.
inline constexpr char IndexNowContentType[] = "application/json; charset=utf-8";

// The body: {"host":...,"key":...,"keyLocation":...,"urlList":[...]} in compact JSON, UTF-8, the
// URLs in the order given. keyLocation goes out only where the list gives one: without it an
// engine looks for https://<host>/<key>.txt. Every text is escaped as JSON requires (a quote, a
// backslash, control characters); "/" and characters beyond ASCII go out as they are.
QByteArray IndexNowBody(
    const QString& host, const QString& key, const QString& keyLocation, const QStringList& urls);
