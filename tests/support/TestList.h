#pragma once

#include "SubmissionList.h"

#include <QByteArrayList>
#include <QList>

// Loads a list of the engines given (each a name and a prefix) and the sites, as a user writes one.
inline bool LoadEngines(
    TSubmissionList& list, const QList<QByteArrayList>& engines, const QByteArrayList& sites)
{
    QByteArray text;
    for (const QByteArrayList& engine : engines)
        text += "[" + engine[0] + "]\r\nURL=" + engine[1] + "\r\n";
    text += "[SITES]\r\n";
    for (const QByteArray& site : sites)
        text += site + "\r\n";
    return list.LoadIniBytes(text) == TSubmissionList::ReadOk;
}
