#pragma once

// --check --online: what the list's engines need on the internet, fetched as a run would fetch it,
// before a run finds out. Today that is each key file an IndexNow engine's hosts must hold.

#include <QByteArray>
#include <QString>

#include <vector>

class TSubmissionList;

// One key file as it was found.
struct TOnlineKeyFile {
    int Engine = 0;
    QByteArray Url;
    // Empty when the file holds the engine's key; else what it holds instead, or why no answer
    // came, in English.
    QString Found;
};

// Fetches every key file the list's IndexNow engines need (each once, as a run fetches it before a
// host's first POST, within the same bounds), one after the other. Needs a QCoreApplication.
std::vector<TOnlineKeyFile> FetchKeyFiles(const TSubmissionList& list);
