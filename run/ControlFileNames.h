#pragma once

#include <QByteArray>
#include <QSet>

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
