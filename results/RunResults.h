#pragma once

#include "AnsiText.h"
#include "ExchangeOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// What became of every submission of the current or last run: one record per pair of engine and
// site, with per-engine tallies and the run's totals.
//
// A run may hold ten million pairs, so a record is a few fixed-size numbers: the engine and the
// site are numbers in tables of their own (each name, prefix and site is kept once), and the rare
// texts (where redirections led, a failure's words) are numbers in a table of distinct texts. A
// URL that a redirection led to and that holds the site is kept as the parts around the site, so
// that an engine sending every request on to the same place with the site in it costs one entry,
// not one per site. Records live in fixed chunks, so the table never copies itself as it grows.
//
// The run fills it on the window's thread; the results window and the batch run read it there.
class TRunResults final {
public:
    TRunResults();
    ~TRunResults();
    TRunResults(const TRunResults&) = delete;
    TRunResults& operator=(const TRunResults&) = delete;

    struct TTally {
        qint64 Done = 0;
        qint64 Failed = 0;
        qint64 TimedOut = 0;
        qint64 Skipped = 0;   // pairs not submitted, counted on no counter of the window
        qint64 Unchanged = 0; // pairs left out since their page had not changed; no counter either
        qint64 Total() const { return Done + Failed + TimedOut + Skipped + Unchanged; }
    };

    // One record as its readers see it.
    struct TResult {
        int Engine = 0; // the number of the engine in this run's table of engines
        QByteArray EngineName;
        QByteArray Site;
        // How the list that named the pair is written; names, sites and URLs read by it.
        TListEncoding Encoding = TListEncoding::Windows1252;
        // Where the request went: the engine's prefix followed by the site; for an IndexNow engine
        // its INDEXNOW= address, where the POST that carried the site went.
        QByteArray FirstUrl;
        QByteArray LastUrl;
        TEngineKind Kind = TEngineKind::Get;
        TOutcome Outcome = TOutcome::Failure;
        TExchangeEnd End = TExchangeEnd::Pending;
        int Status = -1; // -1: no answer
        // For an HTTP failure the answer's reason phrase, otherwise the failing layer's words.
        QString Words;
        qint64 Milliseconds = 0;
        qint64 Bytes = 0;
        // The control file the answer was saved in, as the file system names it; empty for none.
        QByteArray ControlFile;
    };

    // A new run: forgets the last one. plannedPairs is what the run means to submit.
    void BeginRun(qint64 plannedPairs);
    // Which list the run is of, and when it began, for whoever shows or saves the results.
    void NameRun(const QString& listPath, const QDateTime& started);
    QString ListPath() const { return m_listPath; }
    QDateTime Started() const { return m_started; }
    // The run has returned, finished or stopped.
    void EndRun();

    // The record of one submission: the pair's engine name, submission prefix and site as the
    // list wrote them in its encoding, what the client said of it, and the control file its answer
    // went to, if any. For an IndexNow engine engineUrl is its INDEXNOW= address, the request's
    // URL as it stands, and the reasons are worded as such an engine means its answers.
    void Add(const QByteArray& engineName, const QByteArray& engineUrl, const QByteArray& site,
        const TExchangeOutcome& outcome, TListEncoding encoding = TListEncoding::Windows1252,
        const QByteArray& controlFile = {}, TEngineKind kind = TEngineKind::Get);

    // Counts up with every BeginRun, so that a reader can tell a new run from more records.
    quint64 RunNumber() const { return m_runNumber; }
    bool Running() const { return m_running; }
    qint64 PlannedPairs() const { return m_plannedPairs; }
    qint64 Count() const { return m_count; }

    TResult At(qint64 index) const;
    // The parts of a record that a table sorts and filters by, read without building the rest.
    int EngineOf(qint64 index) const;
    TOutcome OutcomeOf(qint64 index) const;
    TExchangeEnd EndOf(qint64 index) const;
    int StatusOf(qint64 index) const;
    qint64 MillisecondsOf(qint64 index) const;
    qint64 BytesOf(qint64 index) const;
    const QByteArray& SiteOf(qint64 index) const;
    TListEncoding EncodingOf(qint64 index) const;
    QString ReasonOf(qint64 index, TLanguage language) const;

    // The engines of the run in the order they came; an engine is a name with its prefix, as a
    // list in one encoding wrote them.
    int EngineCount() const { return static_cast<int>(m_engines.size()); }
    const QByteArray& EngineName(int engine) const { return m_engines[engine].Name; }
    // Its submission prefix, as the list wrote it (an IndexNow engine's INDEXNOW= address).
    const QByteArray& EngineUrl(int engine) const { return m_engines[engine].Url; }
    TEngineKind EngineKind(int engine) const { return m_engines[engine].Kind; }
    // The name as the window and the terminal show it.
    QString EngineDisplayName(int engine) const;
    const TTally& EngineTally(int engine) const { return m_engines[engine].Tally; }
    const TTally& Totals() const { return m_totals; }

    // Bytes held per record, for the memory benchmark.
    static constexpr qsizetype RecordBytes = 32;

private:
    struct TRecord;
    struct TEngine {
        QByteArray Name;
        QByteArray Url;
        TListEncoding Encoding;
        TEngineKind Kind;
        TTally Tally;
    };
    // Where a redirection led: the whole URL, or the text before and after the site.
    struct TLastUrl {
        quint32 Head = 0;
        quint32 Tail = 0;
        bool AroundSite = false;
    };
    // The two rare texts of a record, kept together once for every record that shares them.
    struct TExtra {
        quint32 LastUrl = 0; // 0: the first URL
        quint32 Words = 0;   // 0: none
    };

    void Clear();
    const TRecord& RecordAt(qint64 index) const;
    quint32 InternEngine(
        const QByteArray& name, const QByteArray& url, TListEncoding encoding, TEngineKind kind);
    // The URL a record's request went to.
    QByteArray FirstUrlOf(quint32 engine, const QByteArray& site) const;
    quint32 InternBytes(const QByteArray& text);
    quint32 InternWords(const QString& words);
    quint32 InternLastUrl(
        const QByteArray& firstUrl, const QByteArray& site, const QByteArray& last);
    quint32 InternExtra(quint32 lastUrl, quint32 words);
    QByteArray LastUrlOf(const TRecord& record) const;
    QString WordsOf(const TRecord& record) const;

    static constexpr qint64 ChunkRecords = 65536;
    std::vector<std::unique_ptr<TRecord[]>> m_chunks;
    qint64 m_count = 0;

    std::vector<TEngine> m_engines;
    QHash<std::pair<std::pair<QByteArray, QByteArray>, int>, quint32> m_engineIndex;
    std::vector<QByteArray> m_sites;
    QHash<QByteArray, quint32> m_siteIndex;
    std::vector<QByteArray> m_bytes; // entry 0 is empty and means none
    QHash<QByteArray, quint32> m_bytesIndex;
    std::vector<QString> m_words; // entry 0 is empty and means none
    QHash<QString, quint32> m_wordsIndex;
    std::vector<TLastUrl> m_lastUrls; // entry 0 means the first URL
    QHash<std::pair<quint32, quint32>, quint32> m_lastUrlIndex;
    std::vector<TExtra> m_extras; // entry 0 means neither
    QHash<std::pair<quint32, quint32>, quint32> m_extraIndex;

    TTally m_totals;
    QString m_listPath;
    QDateTime m_started;
    quint64 m_runNumber = 0;
    qint64 m_plannedPairs = 0;
    bool m_running = false;
};

// A moment as ISO 8601 with its offset from UTC: "2026-12-17T03:12:45+01:00".
QString IsoTime(const QDateTime& moment);
