/*
 * Builds the JSON body of one POST from decoded text; QJsonDocument does the escaping and the
 * UTF-8.
 */
#include "IndexNowBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray IndexNowBody(
    const QString& host, const QString& key, const QString& keyLocation, const QStringList& urls)
{
    // QJsonObject sorts its members by name, so the order of the inserts does not shape the
    // output.
    QJsonObject body;
    body.insert(QStringLiteral("host"), host);
    body.insert(QStringLiteral("key"), key);
    if (!keyLocation.isEmpty())
        body.insert(QStringLiteral("keyLocation"), keyLocation);
    body.insert(QStringLiteral("urlList"), QJsonArray::fromStringList(urls));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}
