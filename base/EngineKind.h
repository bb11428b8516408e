#pragma once

#include <QtGlobal>

// How an engine takes its sites. A GET engine takes one request per site: its prefix followed by
// the site. An IndexNow engine (a section with an INDEXNOW= line instead of URL=) takes a host's
// sites in bulk: one POST of a JSON list per host and per 10 000 sites, proven by a key that a
// file on the host holds. The list, the results and the words of an engine's answers tell them
// apart by this value.
enum class TEngineKind : quint8 { Get, IndexNow };
