#pragma once

#include "HttpClient.h"

#include <QTimer>

// A name lookup that finds no name, answering from the message loop as the system's would. The
// tests reach their peers by address: a name that comes to the lookup fails at once, and no test
// ever asks the system's resolver.
inline TNameLookup NoNameFound()
{
    return [](const QString&, QObject* context, const TLookupDone& done) {
        QTimer::singleShot(0, context, [done] { done({}); });
    };
}

// The client as the submission tests use it: timeOutMs for the lookup and for the connection,
// exchangeBoundMs for the whole exchange, and no name found.
inline void PrepareTestClient(THttpClient& http, int timeOutMs, int exchangeBoundMs)
{
    http.TimeOut = timeOutMs;
    http.SetExchangeBound(exchangeBoundMs);
    http.SetNameLookup(NoNameFound());
}
