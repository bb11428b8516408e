#pragma once

#include "AnsiText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>

// The part of s after its last "/": all of s without one, empty when s ends with "/".
QByteArray LastPathPart(QByteArrayView s);

// The name under which an answer of the engine for the site is saved, before any number: the
// engine's name, "_" and the last part of the site's path, as the file system stores names (the
// list's bytes may be Windows-1252).
QByteArray ControlFileName(
    const QByteArray& engineName, QByteArrayView site, TListEncoding encoding);
// The first part of every such name of the engine: its name and "_", which hold no extension.
QByteArray ControlFileStem(const QByteArray& engineName, TListEncoding encoding);

// name with the number n before its extension ("<name> (n)<extension>"). stem: the bytes of the
// engine's name and "_", which hold no extension.
QByteArray NumberedName(const QByteArray& name, qsizetype stem, int n);
// The number of candidate when it is name numbered as NumberedName numbers it (2 or more).
std::optional<int> NumberOfName(
    const QByteArray& candidate, const QByteArray& name, qsizetype stem);

// The control file names of a run's submissions, so that no answer of the run replaces another's.
// Two sites of one engine can share the last part of their path (www.a.example/index.html and
// www.b.example/index.html, or every site that ends in "/"), and two engines can make the same
// name ("A_b" with "c", "A" with "b_c"); the later submission's answer goes to
// "<name> (2)<extension>" rather than over the earlier one. A name is claimed when its submission
// begins, so that no two exchanges in flight at once can hold it.
class TControlFileNames final {
public:
    // A new run: its names start afresh.
    void Clear();

    // The name for the answer of a submission that begins now: name itself, or, when another
    // submission of this run holds it, the same with the lowest number that none holds. The name
    // is held until Release.
    QByteArray Claim(const QByteArray& name, qsizetype stem);

    // The submission that claimed name left no answer there (it got none, or is sent once more):
    // another may have the name.
    void Release(const QByteArray& name);

private:
    struct TClaim {
        QByteArray Name; // as it was asked for, before any number
        int Number = 1;  // 1: not numbered
    };
    QHash<QByteArray, TClaim> m_claimed;
    // Per name asked for, the lowest number that may be free: a run of 9999 sites that all end in
    // "/" does not search from 2 upward for each.
    QHash<QByteArray, int> m_nextNumber;
};
