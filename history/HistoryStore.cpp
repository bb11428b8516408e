#include "HistoryStore.h"

#include "FileNames.h"
#include "SystemErrors.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// SQLite's primary result codes that the store tells apart (the driver reports extended codes,
// whose low byte is the primary one).
constexpr int SqlitePerm = 3;
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteIoErr = 10;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteCantOpen = 14;
constexpr int SqliteNotADb = 26;

const QString Driver = QStringLiteral("QSQLITE");

// One step of the schema per version: step n brings a file from version n to n + 1. A step is
// never changed once released; a new column or index is a new step.
const std::array<QStringList, THistoryStore::SchemaVersion> Migrations = { {
    {
        // Times are milliseconds since 1970 in UTC; names, prefixes, sites and the page's header
        // values are kept as the bytes they were, whatever their encoding.
        QStringLiteral("CREATE TABLE runs ("
                       " id INTEGER PRIMARY KEY,"
                       " list TEXT NOT NULL,"
                       " started INTEGER NOT NULL,"
                       " kind TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE submissions ("
                       " id INTEGER PRIMARY KEY,"
                       " run INTEGER NOT NULL REFERENCES runs (id),"
                       " engine_name BLOB NOT NULL,"
                       " engine_prefix BLOB NOT NULL,"
                       " site BLOB NOT NULL,"
                       " at INTEGER NOT NULL,"
                       " outcome TEXT NOT NULL,"
                       " status INTEGER,"
                       " sitemap_lastmod TEXT,"
                       " etag BLOB,"
                       " last_modified BLOB,"
                       " body_hash BLOB)"),
        // An engine's runs and its counts in each, from the index alone.
        QStringLiteral("CREATE INDEX submissions_by_engine_run"
                       " ON submissions (engine_prefix, run, outcome)"),
        // Each pair's last record and last success, kept with every record: what a run asks of
        // every pair and the history window of every site, read without going through a history
        // that grows by every pair of every run.
        QStringLiteral("CREATE TABLE pairs ("
                       " engine_prefix BLOB NOT NULL,"
                       " site BLOB NOT NULL,"
                       " last_record INTEGER NOT NULL REFERENCES submissions (id),"
                       " last_success INTEGER REFERENCES submissions (id),"
                       " PRIMARY KEY (engine_prefix, site)) WITHOUT ROWID"),
    },
} };

int PrimaryCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

QString SqliteWords(int code, const QString& words, TLanguage language)
{
    if (language == TLanguage::German) {
        switch (code) {
        case SqliteCorrupt:
            return QStringLiteral("Datenbank beschädigt");
        case SqliteNotADb:
            return QStringLiteral("keine SQLite-Datenbank");
        case SqliteFull:
            return QStringLiteral("kein Platz mehr auf dem Gerät");
        case SqliteReadOnly:
            return QStringLiteral("nur lesbar");
        case SqliteIoErr:
            return QStringLiteral("Ein- oder Ausgabefehler");
        case SqliteCantOpen:
        case SqlitePerm:
            return QStringLiteral("lässt sich nicht öffnen");
        }
    }
    return words;
}

// A blob that is never NULL, also when empty: an engine without a prefix has one, "".
QVariant Bytes(const QByteArray& bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

// NULL where nothing is known.
QVariant Optional(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
}

QVariant Optional(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QDateTime TimeOf(const QVariant& value)
{
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

int StatusOf(const QVariant& value)
{
    return value.isNull() ? -1 : value.toInt();
}

QString KindName(THistoryRunKind kind)
{
    switch (kind) {
    case THistoryRunKind::Window:
        return QStringLiteral("window");
    case THistoryRunKind::Batch:
        return QStringLiteral("batch");
    }
    return {};
}

// Makes folder and every folder above it that is missing, each 0700, as the XDG base directories
// ask for what a program keeps of its user's.
bool MakeFolders(const QByteArray& folder, int& error)
{
    struct stat status { };
    if (::stat(folder.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        error = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        error = errno;
        return false;
    }
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0 && !MakeFolders(folder.left(slash), error))
        return false;
    if (::mkdir(folder.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return true;
        error = errno;
        return false;
    }
    // The umask may take more away, never give; the owner must be able to use it.
    ::chmod(folder.constData(), 0700);
    return true;
}

// True for an empty file (SQLite makes its database in it) and for one that begins as every
// SQLite database does.
bool LooksLikeSqlite(const QByteArray& file)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // SQLite will say why it cannot open it
    char header[16] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    return got == 0
        || (got == ssize_t(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0);
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
} // namespace

// The statements a store runs for every record and every check, prepared once.
class THistoryStore::TQueries final {
public:
    explicit TQueries(const QSqlDatabase& db)
        : InsertRun(db)
        , InsertSubmission(db)
        , UpdatePair(db)
        , LastSuccess(db)
    {
    }

    bool Prepare()
    {
        return InsertRun.prepare(
                   QStringLiteral("INSERT INTO runs (list, started, kind) VALUES (?, ?, ?)"))
            && InsertSubmission.prepare(QStringLiteral(
                "INSERT INTO submissions (run, engine_name, engine_prefix, site, at, outcome,"
                " status, sitemap_lastmod, etag, last_modified, body_hash)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            && UpdatePair.prepare(QStringLiteral(
                "INSERT INTO pairs (engine_prefix, site, last_record, last_success)"
                " VALUES (?, ?, ?, ?) ON CONFLICT (engine_prefix, site) DO UPDATE SET"
                " last_record = excluded.last_record,"
                " last_success = coalesce(excluded.last_success, pairs.last_success)"))
            && LastSuccess.prepare(QStringLiteral(
                "SELECT s.at, s.status, s.sitemap_lastmod, s.etag, s.last_modified, s.body_hash"
                " FROM pairs p JOIN submissions s ON s.id = p.last_success"
                " WHERE p.engine_prefix = ? AND p.site = ?"));
    }

    const QSqlQuery* Failed() const
    {
        for (const QSqlQuery* query :
            { &InsertRun, &InsertSubmission, &UpdatePair, &LastSuccess }) {
            if (query->lastError().isValid())
                return query;
        }
        return &InsertRun;
    }

    QSqlQuery InsertRun;
    QSqlQuery InsertSubmission;
    QSqlQuery UpdatePair;
    QSqlQuery LastSuccess;
};

QString HistoryOutcomeName(THistoryOutcome outcome)
{
    return HistoryOutcomeText(outcome, TLanguage::English);
}

std::optional<THistoryOutcome> HistoryOutcomeFromName(QStringView name)
{
    for (THistoryOutcome outcome :
        { THistoryOutcome::Success, THistoryOutcome::Failure, THistoryOutcome::TimeOut,
            THistoryOutcome::Skipped, THistoryOutcome::NotSent, THistoryOutcome::Unchanged }) {
        if (name == HistoryOutcomeName(outcome))
            return outcome;
    }
    return std::nullopt;
}

QString HistoryOutcomeText(THistoryOutcome outcome, TLanguage language)
{
    const bool german = language == TLanguage::German;
    switch (outcome) {
    case THistoryOutcome::Success:
        return german ? QStringLiteral("Erfolg") : QStringLiteral("success");
    case THistoryOutcome::Failure:
        return german ? QStringLiteral("Fehler") : QStringLiteral("failure");
    case THistoryOutcome::TimeOut:
        return german ? QStringLiteral("Time out") : QStringLiteral("timeout");
    case THistoryOutcome::Skipped:
        return german ? QStringLiteral("Übergangen") : QStringLiteral("skipped");
    case THistoryOutcome::NotSent:
        return german ? QStringLiteral("Nicht gesendet") : QStringLiteral("not sent");
    case THistoryOutcome::Unchanged:
        return german ? QStringLiteral("Unverändert") : QStringLiteral("unchanged");
    }
    return {};
}

QString THistoryStore::DefaultPath()
{
    // XDG_DATA_HOME counts only as an absolute path; a relative one is to be ignored.
    QByteArray base = qgetenv("XDG_DATA_HOME");
    if (!base.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (home.isEmpty()) {
            // A service or `env -i` has no HOME; the password database still knows the user's.
            struct passwd entry { };
            struct passwd* found = nullptr;
            std::array<char, 4096> buffer {};
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
                && found->pw_dir)
                home = found->pw_dir;
        }
        if (!home.startsWith('/'))
            return {};
        base = home + "/.local/share";
    }
    return FileNameText(base + "/siteherd/history.sqlite");
}

THistoryStore::THistoryStore(const QString& path, TOpen open)
    : m_path(path.isEmpty() ? path : AbsoluteFileName(path))
{
    Open(open, TPhase::Opening);
    Settle();
}

THistoryStore::~THistoryStore()
{
    Retire();
    Settle();
}

std::optional<THistoryNotice> THistoryStore::TakeNotice()
{
    if (m_problem == THistoryProblem::None || m_told)
        return std::nullopt;
    m_told = true;
    return m_notice;
}

void THistoryStore::Tell(THistoryProblem problem, const QString& german, const QString& english)
{
    if (m_problem != THistoryProblem::None)
        return;
    m_problem = problem;
    m_notice = { problem, german, english };
}

void THistoryStore::Open(TOpen open, TPhase phase)
{
    if (!QSqlDatabase::isDriverAvailable(Driver)) {
        Tell(THistoryProblem::NoDriver,
            QStringLiteral("Kein Verlauf: der SQLite-Treiber von Qt fehlt (Paket "
                           "libqt6sql6-sqlite); es wird nichts aufgezeichnet."),
            QStringLiteral("No history: Qt's SQLite driver is missing (package "
                           "libqt6sql6-sqlite); nothing is recorded."));
        return;
    }
    const auto cannotOpen = [this](const QString& german, const QString& english) {
        Tell(THistoryProblem::CannotOpen,
            QStringLiteral("Der Verlauf %1 lässt sich nicht öffnen (%2); es wird nichts "
                           "aufgezeichnet.")
                .arg(m_path, german),
            QStringLiteral("Cannot open the history %1 (%2); nothing is recorded.")
                .arg(m_path, english));
    };
    if (m_path.isEmpty()) {
        Tell(THistoryProblem::CannotOpen,
            QStringLiteral("Kein Verlauf: es gibt keinen Benutzerordner, in dem er liegen könnte; "
                           "es wird nichts aufgezeichnet."),
            QStringLiteral("No history: there is no home folder to keep it in; nothing is "
                           "recorded."));
        return;
    }

    // The file is made here, 0600, before SQLite writes a byte into it: SQLite would make it with
    // the umask's mode (0644 as a rule), readable by every user, and its -wal and -shm take the
    // mode of the file.
    const QByteArray file = FileNameBytes(m_path);
    struct stat status { };
    if (::stat(file.constData(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            cannotOpen(SystemErrorText(error, TLanguage::German),
                SystemErrorText(error, TLanguage::English));
            return;
        }
        if (open == TOpen::ExistingOnly) {
            Tell(THistoryProblem::Missing,
                QStringLiteral("Noch kein Verlauf: %1 gibt es nicht.").arg(m_path),
                QStringLiteral("No history yet: %1 does not exist.").arg(m_path));
            return;
        }
        int folderError = 0;
        if (!MakeFolders(FileNameBytes(FolderOf(m_path)), folderError)) {
            cannotOpen(SystemErrorText(folderError, TLanguage::German),
                SystemErrorText(folderError, TLanguage::English));
            return;
        }
        const int fd
            = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            const int createError = errno;
            cannotOpen(SystemErrorText(createError, TLanguage::German),
                SystemErrorText(createError, TLanguage::English));
            return;
        }
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
    }

    // A file that is not SQLite's at all is told apart before SQLite opens it: SQLite would take
    // a -wal and -shm beside it for its own and remove them when it closes.
    if (!LooksLikeSqlite(file)) {
        Fail(SqliteNotADb, QStringLiteral("file is not a database"), phase);
        return;
    }

    static QAtomicInteger<quint64> connections;
    m_connection = QStringLiteral("siteherd-history-%1").arg(connections.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(Driver, m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            Fail(PrimaryCode(error), error.databaseText(), phase);
            return;
        }
    }
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);

    // A damaged file is found before anything is written to it: the quick check reads every page
    // it checks (it leaves out only whether the indexes agree with their tables). A long history
    // is checked in the tables every run reads, runs and pairs; a damaged page elsewhere is found
    // by SQLite when a query comes to it, and the store then goes out of service as here.
    {
        QStringList checks = { QStringLiteral("PRAGMA quick_check") };
        struct stat size { };
        if (::stat(file.constData(), &size) == 0 && size.st_size > WholeCheckBytes) {
            checks.clear();
            QSqlQuery tables(db);
            if (tables.exec(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"
                                           " AND name IN ('runs', 'pairs')"))) {
                while (tables.next())
                    checks
                        << QStringLiteral("PRAGMA quick_check(%1)").arg(tables.value(0).toString());
            }
            if (tables.lastError().isValid()) {
                Fail(PrimaryCode(tables.lastError()), tables.lastError().databaseText(), phase);
                return;
            }
        }
        QSqlQuery check(db);
        for (const QString& statement : std::as_const(checks)) {
            if (!check.exec(statement) || !check.next()) {
                Fail(PrimaryCode(check.lastError()), check.lastError().databaseText(), phase);
                return;
            }
            const QString verdict = check.value(0).toString();
            if (verdict != QLatin1String("ok")) {
                Fail(SqliteCorrupt, verdict.simplified().left(120), phase);
                return;
            }
        }
    }
    {
        // Readers do not wait for a writer, and a commit is one append to the log. NORMAL syncs
        // at checkpoints, not at every commit: a killed process loses nothing it committed (the
        // log is in the system's hands), and a power cut at most the last records, which costs
        // at most one announcement too many.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
            || !pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))) {
            Fail(PrimaryCode(pragma.lastError()), pragma.lastError().databaseText(), phase);
            return;
        }
    }
    if (!Migrate(phase))
        return;
    m_queries = std::make_unique<TQueries>(db);
    if (!m_queries->Prepare()) {
        const QSqlError error = m_queries->Failed()->lastError();
        Fail(PrimaryCode(error), error.databaseText(), phase);
        return;
    }
    m_available = true;
}

bool THistoryStore::Migrate(TPhase phase)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    const auto version = [&query]() -> int {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return -1;
        return query.value(0).toInt();
    };
    const auto failed = [&] {
        const QSqlError error = query.lastError();
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("ROLLBACK"));
        Fail(PrimaryCode(error), error.databaseText(), phase);
        return false;
    };

    int current = version();
    if (current < 0)
        return failed();
    // Most opens find the schema as it is and write nothing, so that two runs starting at once
    // do not wait for each other.
    while (current < SchemaVersion) {
        // One step, one transaction, with its version. IMMEDIATE takes the write lock before the
        // version is read again, so that of two runs migrating at once the second finds the step
        // done.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed();
        current = version();
        if (current < 0)
            return failed();
        if (current < SchemaVersion) {
            for (const QString& statement : Migrations[size_t(current)]) {
                if (!query.exec(statement))
                    return failed();
            }
            if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(current + 1)))
                return failed();
        }
        if (!query.exec(QStringLiteral("COMMIT")))
            return failed();
        current = version();
        if (current < 0)
            return failed();
    }
    if (current > SchemaVersion) {
        Retire();
        Tell(THistoryProblem::NewerSchema,
            QStringLiteral("Der Verlauf %1 stammt von einer neueren Version von Siteherd (Schema "
                           "%2); er bleibt, wie er ist, und es wird nichts aufgezeichnet.")
                .arg(m_path)
                .arg(current),
            QStringLiteral("The history %1 was written by a newer Siteherd (schema %2); it is "
                           "left as it is, and nothing is recorded.")
                .arg(m_path)
                .arg(current));
        return false;
    }
    return true;
}

void THistoryStore::Retire()
{
    m_available = false;
    if (m_connection.isEmpty())
        return;
    // Closed at once, so that SQLite lets go of the file (and the file may be moved) even while
    // the statements of the call that failed still exist; removed once they are gone (Settle).
    QSqlDatabase::database(m_connection, false).close();
    m_retiredQueries.push_back(std::move(m_queries));
    m_retired << m_connection;
    m_connection.clear();
}

void THistoryStore::Settle()
{
    // Every statement goes before its connection, and the connection's last handle before the
    // connection is removed.
    m_retiredQueries.clear();
    for (const QString& connection : std::as_const(m_retired))
        QSqlDatabase::removeDatabase(connection);
    m_retired.clear();
}

void THistoryStore::Fail(int sqliteCode, const QString& words, TPhase phase)
{
    Retire();
    const QString german = SqliteWords(sqliteCode, words, TLanguage::German);
    const QString english = SqliteWords(sqliteCode, words, TLanguage::English);
    switch (sqliteCode) {
    case SqliteBusy:
    case SqliteLocked:
        Tell(THistoryProblem::Locked,
            QStringLiteral("Der Verlauf %1 ist von einem anderen Lauf gesperrt; es wird nichts "
                           "aufgezeichnet.")
                .arg(m_path),
            QStringLiteral("The history %1 is locked by another run; nothing is recorded.")
                .arg(m_path));
        return;
    case SqliteCorrupt:
    case SqliteNotADb:
        break;
    default:
        if (phase == TPhase::InService)
            Tell(THistoryProblem::Failed,
                QStringLiteral("Der Verlauf %1 lässt sich nicht schreiben (%2); ab hier wird "
                               "nichts aufgezeichnet.")
                    .arg(m_path, german),
                QStringLiteral("Cannot write the history %1 (%2); nothing more is recorded.")
                    .arg(m_path, english));
        else
            Tell(THistoryProblem::CannotOpen,
                QStringLiteral("Der Verlauf %1 lässt sich nicht öffnen (%2); es wird nichts "
                               "aufgezeichnet.")
                    .arg(m_path, german),
                QStringLiteral("Cannot open the history %1 (%2); nothing is recorded.")
                    .arg(m_path, english));
        return;
    }

    QString where;
    if (!MoveAside(where)) {
        Tell(THistoryProblem::DamagedKept,
            QStringLiteral("Der Verlauf %1 ist beschädigt (%2) und ließ sich nicht beiseitelegen "
                           "(%3); es wird nichts aufgezeichnet.")
                .arg(m_path, german, where),
            QStringLiteral("The history %1 is damaged (%2) and could not be moved aside (%3); "
                           "nothing is recorded.")
                .arg(m_path, english, where));
        return;
    }
    Tell(THistoryProblem::DamagedMoved,
        QStringLiteral("Der Verlauf %1 ist beschädigt (%2) und liegt jetzt unter %3; ab hier "
                       "wird nichts aufgezeichnet.")
            .arg(m_path, german, where),
        QStringLiteral("The history %1 is damaged (%2) and is kept as %3; nothing more is "
                       "recorded.")
            .arg(m_path, english, where));
    if (phase != TPhase::Opening)
        return;
    // The damaged file and its log are out of the way: a fresh history takes the name. Whatever
    // goes wrong with it is a consequence of the damage already told.
    Open(TOpen::CreateIfMissing, TPhase::Fresh);
    if (m_available) {
        m_notice.German = QStringLiteral("Der Verlauf %1 war beschädigt (%2) und liegt jetzt unter "
                                         "%3; ein neuer Verlauf ist begonnen.")
                              .arg(m_path, german, where);
        m_notice.English = QStringLiteral("The history %1 was damaged (%2) and is kept as %3; a "
                                          "new history has begun.")
                               .arg(m_path, english, where);
    }
}

bool THistoryStore::MoveAside(QString& where)
{
    // The damaged file's name with the time it was found, and a number where that is taken; its
    // log and shared memory keep their suffixes, so that SQLite's own tools read the three
    // together again.
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QStringList suffixes = { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };
    QString aside;
    for (int attempt = 1; attempt < 100 && aside.isEmpty(); ++attempt) {
        QString candidate = m_path + QStringLiteral(".damaged-") + stamp;
        if (attempt > 1)
            candidate += QStringLiteral("-%1").arg(attempt);
        bool free = true;
        for (const QString& suffix : suffixes) {
            struct stat status { };
            free = free && ::lstat(FileNameBytes(candidate + suffix).constData(), &status) != 0
                && errno == ENOENT;
        }
        if (free)
            aside = candidate;
    }
    if (aside.isEmpty()) {
        where = QStringLiteral("no free name beside it");
        return false;
    }
    for (const QString& suffix : suffixes) {
        const QByteArray from = FileNameBytes(m_path + suffix);
        const QByteArray to = FileNameBytes(aside + suffix);
        // Never over a file that is there: RENAME_NOREPLACE fails instead.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0
            && errno != ENOENT) {
            where = SystemErrorText(errno, TLanguage::English);
            return false;
        }
    }
    where = aside;
    return true;
}

bool THistoryStore::Prepare(QSqlQuery& query, const QString& statement)
{
    query.setForwardOnly(true);
    if (query.prepare(statement))
        return true;
    Fail(PrimaryCode(query.lastError()), query.lastError().databaseText(), TPhase::InService);
    return false;
}

bool THistoryStore::Query(QSqlQuery& query)
{
    if (query.exec())
        return true;
    Fail(PrimaryCode(query.lastError()), query.lastError().databaseText(), TPhase::InService);
    return false;
}

qint64 THistoryStore::BeginRun(const THistoryRun& run)
{
    Settle();
    if (!m_available)
        return 0;
    QSqlQuery& insert = m_queries->InsertRun;
    insert.bindValue(0, run.ListPath);
    insert.bindValue(1, run.Started.toMSecsSinceEpoch());
    insert.bindValue(2, KindName(run.Kind));
    if (!Query(insert))
        return 0;
    const qint64 id = insert.lastInsertId().toLongLong();
    insert.finish();
    return id;
}

bool THistoryStore::Record(qint64 run, const THistoryRecord& record)
{
    return Record(run, QList<THistoryRecord> { record });
}

bool THistoryStore::Record(qint64 run, const QList<THistoryRecord>& records)
{
    Settle();
    if (!m_available || run <= 0)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery transaction(db);
    // IMMEDIATE: the write lock is taken (or waited for) at once, not at the first insert.
    if (!transaction.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        Fail(PrimaryCode(transaction.lastError()), transaction.lastError().databaseText(),
            TPhase::InService);
        return false;
    }
    QSqlQuery& insert = m_queries->InsertSubmission;
    QSqlQuery& pair = m_queries->UpdatePair;
    for (const THistoryRecord& record : records) {
        insert.bindValue(0, run);
        insert.bindValue(1, Bytes(record.EngineName));
        insert.bindValue(2, Bytes(record.EnginePrefix));
        insert.bindValue(3, Bytes(record.Site));
        insert.bindValue(4, record.At.toMSecsSinceEpoch());
        insert.bindValue(5, HistoryOutcomeName(record.Outcome));
        insert.bindValue(
            6, record.Status < 0 ? QVariant(QMetaType::fromType<int>()) : QVariant(record.Status));
        insert.bindValue(7, Optional(record.Page.SitemapLastMod));
        insert.bindValue(8, Optional(record.Page.ETag));
        insert.bindValue(9, Optional(record.Page.LastModified));
        insert.bindValue(10, Optional(record.Page.BodyHash));
        bool done = insert.exec();
        if (done) {
            const QVariant id = insert.lastInsertId();
            pair.bindValue(0, Bytes(record.EnginePrefix));
            pair.bindValue(1, Bytes(record.Site));
            pair.bindValue(2, id);
            pair.bindValue(3,
                record.Outcome == THistoryOutcome::Success
                    ? id
                    : QVariant(QMetaType::fromType<qint64>()));
            done = pair.exec();
        }
        if (!done) {
            const QSqlError error
                = insert.lastError().isValid() ? insert.lastError() : pair.lastError();
            transaction.exec(QStringLiteral("ROLLBACK"));
            Fail(PrimaryCode(error), error.databaseText(), TPhase::InService);
            return false;
        }
    }
    if (!transaction.exec(QStringLiteral("COMMIT"))) {
        const QSqlError error = transaction.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        Fail(PrimaryCode(error), error.databaseText(), TPhase::InService);
        return false;
    }
    return true;
}

std::optional<THistoryLastSuccess> THistoryStore::LastSuccess(
    const QByteArray& enginePrefix, const QByteArray& site)
{
    Settle();
    if (!m_available)
        return std::nullopt;
    QSqlQuery& query = m_queries->LastSuccess;
    query.bindValue(0, Bytes(enginePrefix));
    query.bindValue(1, Bytes(site));
    if (!Query(query))
        return std::nullopt;
    if (!query.next()) {
        query.finish();
        return std::nullopt;
    }
    THistoryLastSuccess last;
    last.At = TimeOf(query.value(0));
    last.Status = StatusOf(query.value(1));
    last.Page = { query.value(2).toString(), query.value(3).toByteArray(),
        query.value(4).toByteArray(), query.value(5).toByteArray() };
    query.finish();
    return last;
}

QHash<QByteArray, THistoryLastSuccess> THistoryStore::LastSuccesses(const QByteArray& enginePrefix)
{
    Settle();
    QHash<QByteArray, THistoryLastSuccess> found;
    if (!m_available)
        return found;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!Prepare(query,
            QStringLiteral("SELECT p.site, s.at, s.status, s.sitemap_lastmod, s.etag,"
                           " s.last_modified, s.body_hash"
                           " FROM pairs p JOIN submissions s ON s.id = p.last_success"
                           " WHERE p.engine_prefix = ?")))
        return found;
    query.bindValue(0, Bytes(enginePrefix));
    if (!Query(query))
        return found;
    while (query.next()) {
        THistoryLastSuccess last;
        last.At = TimeOf(query.value(1));
        last.Status = StatusOf(query.value(2));
        last.Page = { query.value(3).toString(), query.value(4).toByteArray(),
            query.value(5).toByteArray(), query.value(6).toByteArray() };
        found.insert(query.value(0).toByteArray(), last);
    }
    return found;
}

QList<THistoryEngineRun> THistoryStore::LastRuns(const QByteArray& enginePrefix, int count)
{
    Settle();
    QList<THistoryEngineRun> runs;
    if (!m_available || count <= 0)
        return runs;
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // From the newest run backwards, each asked through the index whether the engine took part:
    // as fast with a year of nightly runs as with one.
    if (!Prepare(query,
            QStringLiteral(
                "SELECT r.id, r.started, r.kind, r.list FROM runs r WHERE EXISTS"
                " (SELECT 1 FROM submissions s WHERE s.engine_prefix = ? AND s.run = r.id)"
                " ORDER BY r.id DESC LIMIT ?")))
        return runs;
    query.bindValue(0, Bytes(enginePrefix));
    query.bindValue(1, count);
    if (!Query(query))
        return runs;
    while (query.next()) {
        THistoryEngineRun run;
        run.Run = query.value(0).toLongLong();
        run.Started = TimeOf(query.value(1));
        run.Kind = query.value(2).toString() == QLatin1String("batch") ? THistoryRunKind::Batch
                                                                       : THistoryRunKind::Window;
        run.ListPath = query.value(3).toString();
        runs.append(run);
    }
    QSqlQuery counts(db);
    if (!Prepare(counts,
            QStringLiteral("SELECT outcome, COUNT(*) FROM submissions"
                           " WHERE engine_prefix = ? AND run = ? GROUP BY outcome")))
        return {};
    for (THistoryEngineRun& run : runs) {
        counts.bindValue(0, Bytes(enginePrefix));
        counts.bindValue(1, run.Run);
        if (!Query(counts))
            return {};
        while (counts.next()) {
            const qint64 n = counts.value(1).toLongLong();
            const std::optional<THistoryOutcome> outcome
                = HistoryOutcomeFromName(counts.value(0).toString());
            if (!outcome)
                continue;
            switch (*outcome) {
            case THistoryOutcome::Success:
                run.Successes += n;
                break;
            case THistoryOutcome::Failure:
                run.Failures += n;
                break;
            case THistoryOutcome::TimeOut:
                run.TimeOuts += n;
                break;
            case THistoryOutcome::Unchanged:
                run.Unchanged += n;
                break;
            case THistoryOutcome::Skipped:
            case THistoryOutcome::NotSent:
                run.NotSent += n;
                break;
            }
        }
        run.Sent = run.Successes + run.Failures + run.TimeOuts;
    }
    return runs;
}

QList<THistorySite> THistoryStore::Sites(const QList<QByteArray>& enginePrefixes)
{
    Settle();
    QList<THistorySite> sites;
    if (!m_available || enginePrefixes.isEmpty())
        return sites;
    QStringList marks;
    for (qsizetype i = 0; i < enginePrefixes.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // One row per pair; the records' numbers tell which is the later over the engines.
    if (!Prepare(query,
            QStringLiteral("SELECT p.site, p.engine_prefix, l.id, l.outcome, l.at, l.status,"
                           " s.id, s.at FROM pairs p JOIN submissions l ON l.id = p.last_record"
                           " LEFT JOIN submissions s ON s.id = p.last_success"
                           " WHERE p.engine_prefix IN (%1)")
                .arg(marks.join(u','))))
        return sites;
    for (qsizetype i = 0; i < enginePrefixes.size(); ++i)
        query.bindValue(int(i), Bytes(enginePrefixes[i]));
    if (!Query(query))
        return sites;

    struct TLatest {
        THistorySite Site;
        qint64 LastRecord = 0;
        qint64 LastSuccess = 0;
    };
    QHash<QByteArray, TLatest> bySite;
    while (query.next()) {
        const QByteArray address = query.value(0).toByteArray();
        TLatest& latest = bySite[address];
        latest.Site.Site = address;
        const qint64 record = query.value(2).toLongLong();
        if (record > latest.LastRecord) {
            latest.LastRecord = record;
            latest.Site.LastEngine = query.value(1).toByteArray();
            latest.Site.LastOutcome = HistoryOutcomeFromName(query.value(3).toString())
                                          .value_or(THistoryOutcome::Failure);
            latest.Site.LastAt = TimeOf(query.value(4));
            latest.Site.LastStatus = StatusOf(query.value(5));
        }
        const qint64 success = query.value(6).isNull() ? 0 : query.value(6).toLongLong();
        if (success > latest.LastSuccess) {
            latest.LastSuccess = success;
            latest.Site.LastSuccess = TimeOf(query.value(7));
            latest.Site.LastSuccessEngine = query.value(1).toByteArray();
        }
    }
    for (const TLatest& latest : std::as_const(bySite))
        sites.append(latest.Site);
    // In the order of their bytes, as the file compares them.
    std::sort(sites.begin(), sites.end(),
        [](const THistorySite& a, const THistorySite& b) { return a.Site < b.Site; });
    return sites;
}
