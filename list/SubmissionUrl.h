#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The address a submission requests: the engine's prefix from the list, followed by the site.
//
// Where the prefix ends inside a query (it holds "?" and ends with "="), the site is the value of
// the query's last parameter, and an engine reads it with a query parser: "&" would end the value,
// "#" would end the query, "+" would read as a blank, and "%" would start an escape. There the site
// goes out as a query value, so that what the engine decodes is exactly the site as written: "&",
// "#", "+", a "%" that is not followed by two hex digits, blanks, control bytes and every byte from
// 0x80 up as %XX of the list's own bytes. A "%" followed by two hex digits is taken for an escape
// the list's writer made, and stays.
//
// Elsewhere the site follows the prefix as written; the request line then encodes its blanks and
// control bytes (EncodeRequestPath), which would end the line or start a header line of their own.
QByteArray SubmissionUrl(QByteArrayView prefix, QByteArrayView site);

// Whether a site after this prefix is a query value: the prefix holds "?" and ends with "=".
bool EndsInQueryValue(QByteArrayView prefix);
