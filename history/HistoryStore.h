#pragma once

// The history of every submission: which pair of engine and site a run sent or skipped, when, and
// what came of it, with what was known of the page then. Runs ask it whether a page changed since
// its last success with an engine; the history window and --history-report read it.
//
// One SQLite file through Qt SQL's SQLite driver, one named connection per store, on the thread
// that made it. Write-ahead logging and a transaction per record (or per small group): a run that
// is killed keeps every record it had made, and a second run may read and write at the same time.
//
// The history serves the run and never stands in its way. A database that cannot be opened, that
// another run keeps locked, or that is damaged makes the store unavailable: it says so once
// (TakeNotice), every record call then does nothing and every query finds nothing, and nothing is
// thrown. A damaged file is moved aside with its -wal and -shm, never overwritten, and a fresh
// history is begun in its place when all of them could be moved.

#include "Language.h"

class QSqlQuery;

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What became of one pair. The words of HistoryOutcomeName are what the file stores.
enum class THistoryOutcome : quint8 {
    Success,   // an answer below 300
    Failure,   // an answer of 400 or more, or a redirection that leads nowhere
    TimeOut,   // no answer to count
    Skipped,   // not sent: the engine has no prefix of its own
    NotSent,   // not sent: the engine gave up answering, or wanted too long a pause
    Unchanged, // not sent: the page had not changed since its last success with the engine
};

// "success", "failure", "timeout", "skipped", "not sent", "unchanged": fixed, as the file and
// scripts read them.
QString HistoryOutcomeName(THistoryOutcome outcome);
std::optional<THistoryOutcome> HistoryOutcomeFromName(QStringView name);
// "Erfolg", "Fehler", "Time out", "Übergangen", "Nicht gesendet", "Unverändert"; English as the
// names.
QString HistoryOutcomeText(THistoryOutcome outcome, TLanguage language);

enum class THistoryRunKind : quint8 { Window, Batch };

// What was known of a page when its pair was recorded; empty where nothing was.
struct TPageFacts {
    QString SitemapLastMod;  // the sitemap's <lastmod>, as the sitemap wrote it
    QByteArray ETag;         // the page's ETag, as its server sent it
    QByteArray LastModified; // the page's Last-Modified, as its server sent it
    QByteArray BodyHash;     // a hash of the page's body (the run's choice of hash)

    bool operator==(const TPageFacts&) const = default;
};

struct THistoryRun {
    QString ListPath;
    QDateTime Started;
    THistoryRunKind Kind = THistoryRunKind::Window;
};

struct THistoryRecord {
    QByteArray EngineName;
    QByteArray EnginePrefix; // what identifies the engine: names change, the address does not
    QByteArray Site;
    QDateTime At; // when the pair's outcome was known
    THistoryOutcome Outcome = THistoryOutcome::Success;
    int Status = -1; // the last answer's status; -1 when no answer came
    TPageFacts Page;
};

// The last success of a pair, with what was known of its page then.
struct THistoryLastSuccess {
    QDateTime At;
    int Status = -1;
    TPageFacts Page;
};

// One run as one engine saw it.
struct THistoryEngineRun {
    qint64 Run = 0;
    QDateTime Started;
    THistoryRunKind Kind = THistoryRunKind::Window;
    QString ListPath;
    qint64 Sent = 0; // successes, failures and time-outs: the pairs that went out
    qint64 Successes = 0;
    qint64 Failures = 0;
    qint64 TimeOuts = 0;
    qint64 Unchanged = 0;
    qint64 NotSent = 0; // skipped or not sent
};

// One site over the engines asked about.
struct THistorySite {
    QByteArray Site;
    QDateTime LastSuccess;        // invalid when it never succeeded
    QByteArray LastSuccessEngine; // the prefix of the engine of that success
    THistoryOutcome LastOutcome = THistoryOutcome::Success;
    QDateTime LastAt;
    QByteArray LastEngine; // the prefix of the engine of the last record
    int LastStatus = -1;
};

// Why the store is, or was, not what it should be.
enum class THistoryProblem : quint8 {
    None,
    Missing,      // (ExistingOnly) there is no history file yet
    NoDriver,     // Qt's SQLite driver is not installed
    CannotOpen,   // the folder or the file cannot be made or opened; Detail says why
    Locked,       // another run keeps the database locked
    NewerSchema,  // a newer Siteherd wrote the file; it is left alone
    DamagedMoved, // the file was damaged: moved aside (Detail: where), a fresh history begun
    DamagedKept,  // the file is damaged and could not be moved aside; Detail says why
    Failed,       // a record or query failed otherwise; Detail has SQLite's words
};

// What the store has to say, once, in both languages.
struct THistoryNotice {
    THistoryProblem Problem = THistoryProblem::None;
    QString German;
    QString English;
};

class THistoryStore final {
public:
    // Whether opening makes a history that is not there yet (a run records) or finds none (a
    // window that only shows it).
    enum class TOpen : quint8 { CreateIfMissing, ExistingOnly };

    // How long a record waits for another run's transaction before the store gives up: another
    // run holds its lock for the milliseconds of one commit, and a window must not stall longer.
    static constexpr int BusyTimeoutMs = 2000;
    // The schema this program writes; PRAGMA user_version holds the file's.
    static constexpr int SchemaVersion = 1;
    // Up to this size the whole file is checked when it is opened. SQLite's quick check took
    // 7.7 s for a year of nightly runs (5 engines, 550 sites: a million records, 500 MB) on the
    // development machine; 32 MiB take a fraction of a second, and a window or run that starts
    // must not wait for more.
    static constexpr qint64 WholeCheckBytes = 32 * 1024 * 1024;

    // $XDG_DATA_HOME/siteherd/history.sqlite, by default ~/.local/share/siteherd/history.sqlite;
    // empty when there is no home folder to go by.
    static QString DefaultPath();

    // Opens (or makes, folder 0700 and file 0600) the history at path.
    explicit THistoryStore(const QString& path, TOpen open = TOpen::CreateIfMissing);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    QString Path() const { return m_path; }
    bool Available() const { return m_available; }
    // The first problem met, also once it has been told.
    THistoryProblem Problem() const { return m_problem; }
    // The first problem met, in words, the first time it is asked for; then nothing. Whoever
    // shows the store's state (status bar, standard error) asks after opening and after records.
    std::optional<THistoryNotice> TakeNotice();

    // Begins a run's records; 0 when the store is unavailable.
    qint64 BeginRun(const THistoryRun& run);
    // Records pairs of run, all in one transaction; false (and nothing recorded) when the store
    // is or becomes unavailable.
    bool Record(qint64 run, const THistoryRecord& record);
    bool Record(qint64 run, const QList<THistoryRecord>& records);

    // The last success of engine (by its prefix) with site, with what was known of the page.
    std::optional<THistoryLastSuccess> LastSuccess(
        const QByteArray& enginePrefix, const QByteArray& site);
    // The same for every site the engine succeeded with, in one query.
    QHash<QByteArray, THistoryLastSuccess> LastSuccesses(const QByteArray& enginePrefix);
    // The engine's last count runs that hold a record of it, newest first.
    QList<THistoryEngineRun> LastRuns(const QByteArray& enginePrefix, int count);
    // Every site recorded with any of the engines, ordered by its bytes: when it last succeeded
    // and its last outcome, over those engines.
    QList<THistorySite> Sites(const QList<QByteArray>& enginePrefixes);

private:
    class TQueries;
    // Where a failure is met: while opening (a damaged file is moved aside and a fresh history
    // begun), while opening that fresh one, or in service (moved aside, nothing more recorded).
    enum class TPhase : quint8 { Opening, Fresh, InService };

    void Open(TOpen open, TPhase phase);
    bool Migrate(TPhase phase);
    // Takes the connection out of service: closed now, removed by the next Settle.
    void Retire();
    void Settle();
    // Takes the store out of service for what SQLite said (its primary result code and words).
    void Fail(int sqliteCode, const QString& words, TPhase phase);
    // Keeps the first problem and its words; later ones are consequences of it.
    void Tell(THistoryProblem problem, const QString& german, const QString& english);
    // Moves the file and its -wal and -shm to names beside it that nothing has; where says the
    // file's new name, or why it could not be moved.
    bool MoveAside(QString& where);
    bool Prepare(QSqlQuery& query, const QString& statement);
    bool Query(QSqlQuery& query);

    QString m_path;
    QString m_connection;
    std::unique_ptr<TQueries> m_queries;
    QStringList m_retired;
    std::vector<std::unique_ptr<TQueries>> m_retiredQueries;
    bool m_available = false;
    THistoryProblem m_problem = THistoryProblem::None;
    THistoryNotice m_notice;
    bool m_told = false;
};
