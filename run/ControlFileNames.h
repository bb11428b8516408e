#pragma once

#include "AnsiText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>

// The part of s after its last "/": all of s without one, empty when s ends with "/".
QByteArray LastPathPart(QByteArrayView s);

// The name under which an answer of the engine for the site is saved, before any number: the
// engine's name, "_" and the last part of the site's path, as the file system stores names (the
// list's bytes may be Windows-1252).
QByteArray ControlFileName(
    const QByteArray& engineName, QByteArrayView site, TListEncoding encoding);
// The first part of every such name of the engine: its name and "_", which hold no extension.
QByteArray ControlFileStem(const QByteArray& engineName, TListEncoding encoding);

// The control file names a run has written, so that no answer of the run replaces another's. Two
// sites of one engine can share the last part of their path (www.a.example/index.html and
// www.b.example/index.html, or every site that ends in "/"); the later answer goes to
// "<name> (2)<extension>" rather than over the earlier one of the same run.
class TControlFileNames final {
public:
    // A new run: its names start afresh.
    void Clear() { m_written.clear(); }

    // The name for an answer: name itself, or, when an answer of this run already went there, the
    // same with a number before its extension. stem: the bytes of the engine's name and "_",
    // which hold no extension.
    QByteArray Unused(const QByteArray& name, qsizetype stem) const;

    // An answer now stands under name.
    void Written(const QByteArray& name) { m_written.insert(name); }

private:
    QSet<QByteArray> m_written;
};
