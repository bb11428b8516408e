#pragma once

#include <QByteArray>

#include <vector>

// Seconds that ab took for count sequential requests of url (http:// unless it names a scheme), by
// its own clock; negative when it failed. The reference every benchmark measures itself against in
// the same run.
double AbSeconds(const QByteArray& url, int count);

// The middle value of rounds that took turns with the reference: the machine is shared, and a
// round that another process slowed down moves a sum or a mean far more than the median.
double Median(std::vector<double> values);
