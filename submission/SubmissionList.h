#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The engines and sites of the submission list, as the last reads left them.
//
// Entries are numbered from 1 (entry 0 exists but is never used). A read never clears anything: it
// overwrites entries from 1 upward as it meets them, so entries beyond those a newer file fills,
// and the counts when a newer file gives none, still hold what an earlier file put there. The run
// reads names, prefixes and sites afresh at every submission, so a list opened during a run takes
// effect from the next submission on.
class TSubmissionList final {
public:
    static constexpr int MaxEngines = 1000;
    static constexpr int MaxSites = 10000;

    // The two results of a read: the list was read whole and is usable, or it was not.
    static constexpr int ReadOk = 0;
    static constexpr int ReadFailed = -2;

    TSubmissionList();

    // Reads the list file at path into the entries and counts. Returns ReadOk when the file was
    // read to its end and held an engine section, a URL line in its engine region and the SITES
    // section; ReadFailed otherwise, having kept everything met before it stopped.
    int LoadIniFile(const QString& path);

    // The same reader over bytes already in memory, for callers that do not start from a file.
    int LoadIniBytes(QByteArrayView bytes);

    std::vector<QByteArray> EngineNames; // MaxEngines + 1 entries
    std::vector<QByteArray> EngineUrls;  // MaxEngines + 1 entries
    std::vector<QByteArray> Sites;       // MaxSites + 1 entries

    // The engine that held the last URL line; engines numbered above it take no part in a run.
    int EngineCount = 0;
    // The number of sites stored by the last read that stored any.
    int SiteCount = 0;

    class TReader;
};

// s without any occurrence of c; the other bytes keep their order.
QByteArray RemoveChar(char c, QByteArrayView s);
