#pragma once

#include <QByteArray>

// Seconds that ab took for count sequential requests of url (http:// unless it names a scheme), by
// its own clock; negative when it failed. The reference every benchmark measures itself against in
// the same run.
double AbSeconds(const QByteArray& url, int count);
