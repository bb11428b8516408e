/*
 * Exercises a store of submission records on real SQLite files, in a temporary folder made anew
 * for each test. Most tests open a run, record engine and site pairs with times counted from one
 * fixed moment, and read them back, often through a second store on the same file. Others spoil,
 * lock or re-version the file from outside, with plain file access or a second SQL connection, and
 * check what the store reports and which files remain. Such outside access has to wait until the
 * store is closed, because SQLite folds its log into the main file only then. The program also
 * serves as its own helper: given a special argument it becomes the writer that one test kills.
 */
#include "HistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The origin of all times in the tests. Being fixed and in UTC, it makes expected times exact,
// whatever the clock and time zone of the machine.
const QDateTime Day = QDateTime(QDate(2024, 5, 17), QTime(3, 15), QTimeZone::utc());
// An engine's prefix and a site as lists hold them: bytes, not always UTF-8.
const QByteArray Bing = "https://www.bing.example/indexnow?key=8f3b&url=";
const QByteArray Yandex = "https://yandex.example/indexnow?key=8f3b&url=";
// The bytes fc and df are not valid UTF-8, so a store that passed the address through text would
// not give it back unchanged. The literal is split because the "e" that follows would otherwise be
// read as one more hex digit of the escape.
const QByteArray Latin1Site = "https://www.shop.example/gr\xfc\xdf"
                              "e.html";

// Builds one record, minute minutes after Day. Minute 1500 is 25 hours on, which places it within
// the run of day 1, as that begins at minute 1440.
THistoryRecord Pair(const QByteArray& prefix, const QByteArray& site, THistoryOutcome outcome,
    int minute, int status = 200, const TPageFacts& page = {})
{
    THistoryRecord record;
    // Any prefix but Bing's gets the name "Yandex", also "" and the other.example ones. That does
    // no harm, as the tests look records up by prefix and not by name.
    record.EngineName = prefix == Bing ? "Bing" : "Yandex";
    record.EnginePrefix = prefix;
    record.Site = site;
    record.At = Day.addSecs(minute * 60);
    record.Outcome = outcome;
    record.Status = status;
    record.Page = page;
    return record;
}

// The run starts day whole days after Day, at the same time of day.
THistoryRun Run(int day, THistoryRunKind kind = THistoryRunKind::Batch)
{
    return { QStringLiteral("/home/user/lists/shop.ini"), Day.addDays(day), kind };
}

// A file that cannot be read gives a text naming it, so the comparison that follows fails with the
// path in its output.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot read " + path.toUtf8() + ")";
    return file.readAll();
}

// Ends the whole program on failure: a test whose prepared file is incomplete would prove nothing.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Gives -1 when there is no such file, which equals no mode a test expects.
int ModeOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky:
    // 0100600 becomes 0600.
    return int(status.st_mode & 07777);
}

// The first value statement gives on a connection of its own to the file at path, beside the
// store's.
QVariant SqlValue(const QString& path, const QString& statement)
{
    QVariant value;
    {
        // The inner block ends the query and the handle before removeDatabase(), which otherwise
        // warns that the connection is still in use.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(statement))
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        if (query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return value;
}

// Sorted by name and with hidden files, so nothing the store leaves in the folder escapes a
// comparison; subfolders are not listed.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A child that records pair after pair, one transaction each, and says on its standard output
// the number of each record as soon as it is committed, until it is killed.
int WriteUntilKilled(const char* path)
{
    // Runs in the child process. The exit codes 3, 4 and 5 tell apart a run that could not begin,
    // a record that was refused and an output that could not be written.
    THistoryStore store(QString::fromLocal8Bit(path));
    const qint64 run = store.BeginRun(Run(0));
    if (run == 0)
        return 3;
    for (int i = 0; i < 1000000; ++i) {
        if (!store.Record(run,
                Pair(Bing, "https://www.shop.example/" + QByteArray::number(i),
                    THistoryOutcome::Success, i)))
            return 4;
        const QByteArray line = QByteArray::number(i) + '\n';
        // Written straight to the descriptor, with no buffer in between: a number once written is
        // in the pipe and survives the kill. It goes out only after Record() has returned, so a
        // number seen means a record committed.
        if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
            return 5;
    }
    return 0;
}

} // namespace

class tst_HistoryStore final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptAcrossTwoStores();
    void runsOfAnEngine();
    void sitesOverEngines();
    void modesOfFolderAndFiles();
    void defaultPath_data();
    void defaultPath();
    void killedWriterKeepsWhatItCommitted();
    void damagedFileIsKeptAside_data();
    void damagedFileIsKeptAside();
    void longHistoryDamage_data();
    void longHistoryDamage();
    void lockedDatabase_data();
    void lockedDatabase();
    void newerSchemaIsLeftAlone();
    void existingOnlyMakesNothing();

private:
    // Optional so that init() can make a new folder for each test and cleanup() can remove it,
    // although one test object serves them all.
    std::optional<QTemporaryDir> m_dir;
    QString History() const { return m_dir->filePath(QStringLiteral("history.sqlite")); }
};

// If this fails, QTest runs none of the tests, so a missing driver shows up once with its remedy
// and not as a failure in each of them.
void tst_HistoryStore::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")),
        "Qt's SQLite driver is not installed: the package libqt6sql6-sqlite holds it (tools/setup "
        "installs it)");
}

void tst_HistoryStore::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

// Removes the folder with all its files. The stores are local to the test functions and therefore
// closed by now.
void tst_HistoryStore::cleanup()
{
    m_dir.reset();
}

void tst_HistoryStore::keptAcrossTwoStores()
{
    const TPageFacts page { QStringLiteral("2024-05-16T22:00:00+02:00"), "\"33a64df5\"",
        "Thu, 16 May 2024 20:00:00 GMT", QByteArray::fromHex("9f86d081884c7d65") };
    {
        // The block closes the first store, so the second one must take everything from the file.
        THistoryStore first(History());
        QVERIFY(first.Available());
        QVERIFY(!first.TakeNotice());
        const qint64 run = first.BeginRun(Run(0, THistoryRunKind::Window));
        QVERIFY(run > 0);
        // 202 differs from the 200 that Pair() fills in by default, so the status read back must
        // come from this record.
        QVERIFY(first.Record(run, Pair(Bing, Latin1Site, THistoryOutcome::Success, 1, 202, page)));
        // A small group in one transaction; an engine without a prefix of its own has "".
        QVERIFY(first.Record(run,
            QList<THistoryRecord> { Pair(Yandex, Latin1Site, THistoryOutcome::TimeOut, 2, -1),
                Pair("", Latin1Site, THistoryOutcome::Skipped, 2, -1),
                Pair(Bing, "https://www.shop.example/", THistoryOutcome::Failure, 3, 429) }));
    }

    // The second run finds what the first recorded, byte for byte, and records after it.
    THistoryStore second(History());
    QVERIFY(second.Available());
    const std::optional<THistoryLastSuccess> last = second.LastSuccess(Bing, Latin1Site);
    QVERIFY(last);
    QCOMPARE(last->At, Day.addSecs(60));
    QCOMPARE(last->Status, 202);
    QCOMPARE(last->Page, page);
    // Yandex has only a time-out for this site, and Bing only a failure for the address on the
    // next line; neither counts as a success.
    QVERIFY(!second.LastSuccess(Yandex, Latin1Site));
    QVERIFY(!second.LastSuccess(Bing, "https://www.shop.example/"));
    // This is the stored address cut off before its first non-ASCII byte. Finding something here
    // would mean that addresses are compared in part.
    QVERIFY(!second.LastSuccess(Bing, "https://www.shop.example/gr"));

    const qint64 run = second.BeginRun(Run(1));
    // Only the second field is filled, so a field carried over from the first success would show
    // in the comparison.
    const TPageFacts later { {}, "\"44b75ef6\"", {}, {} };
    QVERIFY(second.Record(run, Pair(Bing, Latin1Site, THistoryOutcome::Success, 1500, 200, later)));
    // An Unchanged record comes after the success and must not replace it: the last success stays
    // at minute 1500.
    QVERIFY(second.Record(run, Pair(Bing, Latin1Site, THistoryOutcome::Unchanged, 1501, -1)));
    QCOMPARE(second.LastSuccess(Bing, Latin1Site)->Page, later);
    QCOMPARE(second.LastSuccess(Bing, Latin1Site)->At, Day.addSecs(1500 * 60));

    const QHash<QByteArray, THistoryLastSuccess> all = second.LastSuccesses(Bing);
    QCOMPARE(all.keys(), QList<QByteArray> { Latin1Site });
    QCOMPARE(all.value(Latin1Site).Page, later);
    QCOMPARE(all.value(Latin1Site).Status, 200);
    // The engine with the empty prefix has only a Skipped record, which is no success.
    QVERIFY(second.LastSuccesses("").isEmpty());
    QVERIFY(!second.TakeNotice());
}

void tst_HistoryStore::runsOfAnEngine()
{
    THistoryStore store(History());
    QVERIFY(store.Available());
    // Four nightly runs; Yandex takes part in the first and third only, and stops accepting in
    // the third.
    for (int day = 0; day < 4; ++day) {
        const qint64 run
            = store.BeginRun(Run(day, day == 2 ? THistoryRunKind::Window : THistoryRunKind::Batch));
        QList<THistoryRecord> records;
        for (int site = 0; site < 5; ++site) {
            const QByteArray address = "https://www.shop.example/" + QByteArray::number(site);
            // On day n the first n sites are unchanged and the rest succeed, so each run has
            // counts of its own: day 3 gives 3 unchanged and 2 successes.
            const THistoryOutcome bing
                = site < day ? THistoryOutcome::Unchanged : THistoryOutcome::Success;
            records << Pair(Bing, address, bing, day * 1440 + site);
            if (day == 0)
                records << Pair(Yandex, address, THistoryOutcome::Success, site);
            // Sites 0 to 3 fail with 403 and site 4 times out, so this run has 4 failures, 1
            // time-out and no success.
            if (day == 2)
                records << Pair(Yandex, address,
                    site == 4 ? THistoryOutcome::TimeOut : THistoryOutcome::Failure,
                    2 * 1440 + site, site == 4 ? -1 : 403);
        }
        QVERIFY(store.Record(run, records));
    }

    // Runs come newest first. The limit of 3 leaves out day 0, so bing[2] is day 1 with its 4
    // successes and 1 unchanged site.
    const QList<THistoryEngineRun> bing = store.LastRuns(Bing, 3);
    QCOMPARE(bing.size(), 3);
    QCOMPARE(bing[0].Started, Day.addDays(3));
    QCOMPARE(bing[0].Successes, 2);
    QCOMPARE(bing[0].Unchanged, 3);
    // Unchanged sites do not count as sent: 5 records less 3 unchanged make 2.
    QCOMPARE(bing[0].Sent, 2);
    QCOMPARE(bing[1].Started, Day.addDays(2));
    QCOMPARE(bing[1].Kind, THistoryRunKind::Window);
    QCOMPARE(bing[1].ListPath, QStringLiteral("/home/user/lists/shop.ini"));
    QCOMPARE(bing[2].Successes, 4);
    QCOMPARE(bing[2].Unchanged, 1);

    const QList<THistoryEngineRun> yandex = store.LastRuns(Yandex, 10);
    // Runs in which the engine took no part are left out and not listed with zeros, so four runs
    // give two here.
    QCOMPARE(yandex.size(), 2);
    QCOMPARE(yandex[0].Started, Day.addDays(2));
    QCOMPARE(yandex[0].Failures, 4);
    QCOMPARE(yandex[0].TimeOuts, 1);
    QCOMPARE(yandex[0].Successes, 0);
    // Failures and time-outs count as sent too: 4 + 1.
    QCOMPARE(yandex[0].Sent, 5);
    QCOMPARE(yandex[1].Successes, 5);
    QVERIFY(store.LastRuns("https://other.example/?url=", 10).isEmpty());
    QVERIFY(store.LastRuns(Bing, 0).isEmpty());
}

void tst_HistoryStore::sitesOverEngines()
{
    THistoryStore store(History());
    const qint64 first = store.BeginRun(Run(0));
    QVERIFY(store.Record(first,
        QList<THistoryRecord> { Pair(Bing, "b/", THistoryOutcome::Success, 1),
            Pair(Yandex, "b/", THistoryOutcome::Success, 2),
            Pair(Bing, "a/", THistoryOutcome::Failure, 3, 404),
            Pair(Yandex, "a/", THistoryOutcome::Success, 4),
            Pair("https://other.example/?u=", "c/", THistoryOutcome::Success, 5) }));
    // The second run brings no success at all, so the last success of each site must still come
    // from the first run while the last outcome comes from this one.
    const qint64 second = store.BeginRun(Run(1));
    QVERIFY(store.Record(second,
        QList<THistoryRecord> { Pair(Yandex, "b/", THistoryOutcome::Unchanged, 1441, -1),
            Pair(Bing, "a/", THistoryOutcome::TimeOut, 1442, -1),
            Pair(Yandex, "a/", THistoryOutcome::NotSent, 1443, -1) }));

    // The site c/ is missing because only a third engine has a record for it, and a/ comes before
    // b/ although b/ was recorded first.
    const QList<THistorySite> sites = store.Sites({ Bing, Yandex });
    QCOMPARE(sites.size(), 2);
    QCOMPARE(sites[0].Site, QByteArray("a/"));
    // Bing failed on a/, so Yandex's success at minute 4 is the only one. The last outcome is
    // taken over both engines: Yandex's NotSent at minute 1443 comes after Bing's time-out at
    // 1442.
    QCOMPARE(sites[0].LastSuccess, Day.addSecs(4 * 60));
    QCOMPARE(sites[0].LastSuccessEngine, Yandex);
    QCOMPARE(sites[0].LastOutcome, THistoryOutcome::NotSent);
    QCOMPARE(sites[0].LastAt, Day.addSecs(1443 * 60));
    QCOMPARE(sites[0].LastEngine, Yandex);
    QCOMPARE(sites[1].Site, QByteArray("b/"));
    // Both engines succeeded on b/, at minutes 1 and 2, and the later one counts. The Unchanged at
    // minute 1441 does not move it.
    QCOMPARE(sites[1].LastSuccess, Day.addSecs(2 * 60));
    QCOMPARE(sites[1].LastOutcome, THistoryOutcome::Unchanged);

    // Only the engines asked about count.
    const QList<THistorySite> bingOnly = store.Sites({ Bing });
    QCOMPARE(bingOnly.size(), 2);
    QCOMPARE(bingOnly[0].LastOutcome, THistoryOutcome::TimeOut);
    QCOMPARE(bingOnly[0].LastStatus, -1);
    // Bing alone has no success for a/, which shows as an invalid time.
    QVERIFY(!bingOnly[0].LastSuccess.isValid());
    QCOMPARE(bingOnly[1].LastSuccess, Day.addSecs(60));
    QVERIFY(store.Sites({}).isEmpty());
}

void tst_HistoryStore::modesOfFolderAndFiles()
{
    // The folders that are missing are made, each 0700; the file is 0600, and so are the log and
    // the shared memory SQLite makes beside it, whatever the umask lets through.
    const QString folder = m_dir->filePath(QStringLiteral("data/siteherd"));
    const QString path = folder + QStringLiteral("/history.sqlite");
    // With nothing masked, the modes found below are those the store sets itself. The old mask is
    // put back before the first check, because a failed check leaves the function and would pass
    // the open mask on to later tests.
    const mode_t previous = ::umask(0);
    THistoryStore store(path);
    ::umask(previous);
    QVERIFY(store.Available());
    // The write puts the log and the shared memory to use. SQLite removes both when the last
    // connection closes, so their modes have to be read while this store is open.
    QVERIFY(store.Record(store.BeginRun(Run(0)), Pair(Bing, "a/", THistoryOutcome::Success, 1)));
    QCOMPARE(ModeOf(m_dir->filePath(QStringLiteral("data"))), 0700);
    QCOMPARE(ModeOf(folder), 0700);
    QCOMPARE(ModeOf(path), 0600);
    QCOMPARE(ModeOf(path + QStringLiteral("-wal")), 0600);
    QCOMPARE(ModeOf(path + QStringLiteral("-shm")), 0600);

    // A folder that is there keeps its mode.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("open"))));
    // Set outright, since the mode mkpath() gives a folder depends on the umask.
    QVERIFY(
        ::chmod(QFile::encodeName(m_dir->filePath(QStringLiteral("open"))).constData(), 0755) == 0);
    THistoryStore other(m_dir->filePath(QStringLiteral("open/history.sqlite")));
    QVERIFY(other.Available());
    QCOMPARE(ModeOf(m_dir->filePath(QStringLiteral("open"))), 0755);
    QCOMPARE(ModeOf(m_dir->filePath(QStringLiteral("open/history.sqlite"))), 0600);
}

void tst_HistoryStore::defaultPath_data()
{
    QTest::addColumn<QByteArray>("dataHome"); // "-" unset
    QTest::addColumn<QByteArray>("home");     // "-" unset
    QTest::addColumn<QString>("path");        // "passwd:" the password database's home

    QTest::newRow("XDG_DATA_HOME")
        << QByteArray("/srv/data") << QByteArray("/home/u") << "/srv/data/siteherd/history.sqlite";
    QTest::newRow("no XDG_DATA_HOME") << QByteArray("-") << QByteArray("/home/u")
                                      << "/home/u/.local/share/siteherd/history.sqlite";
    QTest::newRow("an empty XDG_DATA_HOME") << QByteArray("") << QByteArray("/home/u")
                                            << "/home/u/.local/share/siteherd/history.sqlite";
    // The XDG rules accept absolute paths only, so the result is the same as with the variable
    // unset.
    QTest::newRow("a relative XDG_DATA_HOME is ignored") << QByteArray(
        "data") << QByteArray("/home/u") << "/home/u/.local/share/siteherd/history.sqlite";
    QTest::newRow("no HOME") << QByteArray("-") << QByteArray("-")
                             << "passwd:/.local/share/siteherd/history.sqlite";
}

void tst_HistoryStore::defaultPath()
{
    QFETCH(QByteArray, dataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, path);

    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Asked separately because qgetenv() gives an empty array both for an unset variable and for
    // an empty one.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // Follows the convention of the data table: "-" removes the variable, while an empty value
    // sets it to nothing.
    const auto set = [](const char* name, const QByteArray& value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_DATA_HOME", dataHome);
    set("HOME", home);
    // Kept in a variable so that the environment is restored before any comparison can fail and
    // leave the function.
    const QString found = THistoryStore::DefaultPath();
    set("XDG_DATA_HOME", hadDataHome ? savedDataHome : QByteArray("-"));
    set("HOME", savedHome);

    if (path.startsWith(QLatin1String("passwd:"))) {
        // mid(7) cuts off the marker "passwd:" and leaves the part from "/.local" on, which is
        // appended to the home directory in the user database.
        const QString expected = QFile::decodeName(getpwuid(getuid())->pw_dir) + path.mid(7);
        QCOMPARE(found, expected);
    } else {
        QCOMPARE(found, path);
    }
}

void tst_HistoryStore::killedWriterKeepsWhatItCommitted()
{
    QProcess writer;
    // Passes the child's error output on to that of the test, so its messages are seen, while its
    // standard output stays readable here.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same program again; main() recognises the argument and runs the writer in place
    // of the tests.
    writer.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--write-until-killed"), History() });
    QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));

    // Killed in the middle of its writing, once it has said that 300 records are in.
    QByteArray said;
    while (said.count('\n') < 300) {
        // Ends the wait if the child stops by itself; without this the loop would go on for ever,
        // as no more lines would come.
        QVERIFY2(writer.state() == QProcess::Running, said.right(200).constData());
        writer.waitForReadyRead(10000);
        said += writer.readAllStandardOutput();
    }
    // On Unix this is SIGKILL, which the child cannot catch: it neither closes the database nor
    // folds in its log.
    writer.kill();
    QVERIFY(writer.waitForFinished(10000));
    // Shows that the child died from the signal and had not left earlier with an exit code of its
    // own.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // Takes the numbers that were still in the pipe when the child died.
    said += writer.readAllStandardOutput();
    // Cutting at the last newline drops a line that was only half written. "0\n1\n2\n" becomes
    // three lines, the last of them 2.
    const QList<QByteArray> lines = said.left(said.lastIndexOf('\n')).split('\n');
    const int lastCommitted = lines.constLast().toInt();
    // The numbers start at 0, so the last one is one less than the count of lines unless some were
    // lost.
    QCOMPARE(lastCommitted, lines.size() - 1);

    // Every record it had said it committed is there, and nothing of the file is damaged. One
    // more may be there: committed, but killed before it said so.
    THistoryStore store(History());
    QVERIFY(store.Available());
    // A log left behind by a killed writer is taken up on opening and is no damage to report.
    QVERIFY(!store.TakeNotice());
    const QList<THistoryEngineRun> runs = store.LastRuns(Bing, 1);
    QCOMPARE(runs.size(), 1);
    // Numbers 0 to 299 are 300 records, so after a last number of 299 the store may hold 300, or
    // 301 with the one committed but not announced.
    QVERIFY2(runs[0].Successes == lastCommitted + 1 || runs[0].Successes == lastCommitted + 2,
        qPrintable(
            QStringLiteral("%1 records, %2 said").arg(runs[0].Successes).arg(lastCommitted + 1)));
    const QList<THistorySite> sites = store.Sites({ Bing });
    // Each record has an address of its own, so there are as many sites as successes.
    QCOMPARE(sites.size(), runs[0].Successes);
    QVERIFY(
        store.LastSuccess(Bing, "https://www.shop.example/" + QByteArray::number(lastCommitted)));
}

void tst_HistoryStore::damagedFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("damage"); // "garbage", "truncated", "with log"

    QTest::newRow("garbage bytes") << QByteArray("garbage");
    QTest::newRow("a database cut short") << QByteArray("truncated");
    QTest::newRow("a page overwritten") << QByteArray("page");
    QTest::newRow("garbage with a log and shared memory beside it") << QByteArray("with log");
}

void tst_HistoryStore::damagedFileIsKeptAside()
{
    QFETCH(QByteArray, damage);

    if (damage == "garbage" || damage == "with log") {
        QByteArray garbage;
        // A fixed pattern, the same in each run of the test. It begins with a zero byte, where an
        // SQLite file begins with the text "SQLite format 3".
        for (int i = 0; i < 20000; ++i)
            garbage += char((i * 7919) % 251);
        Write(History(), garbage);
        if (damage == "with log") {
            Write(History() + QStringLiteral("-wal"), "not a log either");
            Write(History() + QStringLiteral("-shm"), QByteArray(32768, '\x5a'));
        }
    } else {
        // A real history with enough records for many pages, closed (the log folded in).
        {
            THistoryStore store(History());
            const qint64 run = store.BeginRun(Run(0));
            QList<THistoryRecord> records;
            for (int i = 0; i < 2000; ++i)
                records << Pair(Bing, "https://www.shop.example/page/" + QByteArray::number(i),
                    THistoryOutcome::Success, i);
            QVERIFY(store.Record(run, records));
        }
        // Makes sure that closing has folded in and removed the log, so the damage below hits the
        // only copy of the records.
        QCOMPARE(Entries(m_dir->path()), QStringList { "history.sqlite" });
        QFile file(History());
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "truncated") {
            // Leaves the header whole while half of the pages are missing.
            QVERIFY(file.resize(file.size() / 2));
        } else {
            // The third page (a page of the table or an index), overwritten with junk.
            QVERIFY(file.seek(2 * 4096));
            QCOMPARE(file.write(QByteArray(4096, '\x33')), 4096);
        }
    }
    // Taken before the store opens the files, to compare with what it sets aside.
    QMap<QString, QByteArray> before;
    for (const QString& name : Entries(m_dir->path()))
        before.insert(name, ReadAll(m_dir->filePath(name)));

    THistoryStore store(History());
    // Opening alone must find the damage; no query has been made yet.
    QCOMPARE(store.Problem(), THistoryProblem::DamagedMoved);
    const std::optional<THistoryNotice> notice = store.TakeNotice();
    QVERIFY(notice);
    // A notice is handed out once, so the user is not told twice.
    QVERIFY(!store.TakeNotice());
    QVERIFY2(notice->English.contains(QLatin1String("a new history has begun")),
        qPrintable(notice->English));
    QVERIFY2(notice->German.contains(QLatin1String("ein neuer Verlauf ist begonnen")),
        qPrintable(notice->German));

    // Every file of the damaged history lies beside it under the new name, byte for byte.
    const QStringList aside = Entries(m_dir->path()).filter(QStringLiteral(".damaged-"));
    // As many files aside as there were before: none is lost and none is added.
    QCOMPARE(aside.size(), before.size());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // The time stamp goes between the name and the suffix. "history.sqlite-wal" cut after 14
        // characters leaves "-wal", so a match is, for example,
        // "history.sqlite.damaged-20240517-031500-wal".
        const QStringList named = aside.filter(
            QRegularExpression(QStringLiteral("^history\\.sqlite\\.damaged-\\d{8}-\\d{6}")
                + QRegularExpression::escape(it.key().mid(int(qstrlen("history.sqlite")))) + u'$'));
        QCOMPARE(named.size(), 1);
        QCOMPARE(ReadAll(m_dir->filePath(named[0])), it.value());
        // The notice names the main file only, so the suffixes are taken off before looking for
        // the path.
        QVERIFY(notice->English.contains(m_dir->filePath(named[0])
                                             .remove(QStringLiteral("-wal"))
                                             .remove(QStringLiteral("-shm"))));
    }

    // The run goes on with a fresh history.
    QVERIFY(store.Available());
    QVERIFY(store.Record(store.BeginRun(Run(1)), Pair(Bing, "a/", THistoryOutcome::Success, 1)));
    QVERIFY(store.LastSuccess(Bing, "a/"));
    // The new history starts empty; records of the damaged file are not carried over.
    QVERIFY(!store.LastSuccess(Bing, "https://www.shop.example/page/1"));
    QCOMPARE(ModeOf(History()), 0600);
}

void tst_HistoryStore::longHistoryDamage_data()
{
    QTest::addColumn<bool>("inPairs");
    QTest::newRow("the pairs' page, found on opening") << true;
    QTest::newRow("an old record's pages, found by the query that reads them") << false;
}

void tst_HistoryStore::longHistoryDamage()
{
    QFETCH(bool, inPairs);

    // A history past the size that is checked whole on opening: one pair recorded again and
    // again with a large page hash, so that the pairs fit one page and the records fill the rest.
    {
        THistoryStore store(History());
        const qint64 run = store.BeginRun(Run(0));
        QList<THistoryRecord> records;
        // 2300 hashes of 16 KiB come to about 36 MiB; the check after the block makes sure this is
        // past the bound. The letters change from record to record, but the pair stays the same.
        for (int i = 0; i < 2300; ++i)
            records << Pair(Bing, "a/", THistoryOutcome::Success, i, 200,
                { {}, {}, {}, QByteArray(16 * 1024, char('a' + i % 26)) });
        QVERIFY(store.Record(run, records));
    }
    QVERIFY(QFileInfo(History()).size() > THistoryStore::WholeCheckBytes);
    // The root page moves with the schema, so it is looked up and not assumed. This connection,
    // too, is closed again before the file is overwritten.
    const qint64 pairsPage = SqlValue(
        History(), QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'pairs'"))
                                 .toLongLong();
    QVERIFY(pairsPage > 0);
    {
        QFile file(History());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Pages are 4096 bytes, numbered from 1. The last record's hash fills the last pages.
        const qint64 first = inPairs ? pairsPage - 1 : file.size() / 4096 - 3;
        // Page n begins at (n - 1) * 4096, hence pairsPage - 1. In the other case the third page
        // from the end is hit, which belongs to the newest hash.
        QVERIFY(file.seek(first * 4096));
        QCOMPARE(file.write(QByteArray(4096, '\x5a')), 4096);
    }
    const QByteArray damaged = ReadAll(History());

    THistoryStore store(History());
    if (inPairs) {
        QCOMPARE(store.Problem(), THistoryProblem::DamagedMoved);
        QVERIFY(store.Available());
        QVERIFY(store.TakeNotice()->English.contains(QLatin1String("a new history has begun")));
    } else {
        // Opening a file this large does not read every page, so the damage goes unnoticed until
        // the next query needs the record.
        QVERIFY(store.Available());
        QVERIFY(!store.TakeNotice());
        QVERIFY(store.LastSuccesses(Bing).isEmpty());
        // The query itself returns nothing and turns the store off. Unlike damage found on
        // opening, this does not start a new history in the middle of a run.
        QVERIFY(!store.Available());
        QCOMPARE(store.Problem(), THistoryProblem::DamagedMoved);
        QVERIFY(store.TakeNotice()->English.contains(QLatin1String("nothing more is recorded")));
        QVERIFY(
            !store.Record(store.BeginRun(Run(1)), Pair(Bing, "b/", THistoryOutcome::Success, 1)));
        // The damaged file has been moved away, and nothing has been created in its place.
        QVERIFY(!QFileInfo::exists(History()));
    }
    // The pattern ends after digits and hyphens, so a log or shared memory file set aside with its
    // suffix does not count.
    const QStringList aside
        = Entries(m_dir->path()).filter(QRegularExpression(QStringLiteral("damaged-[0-9-]+$")));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(ReadAll(m_dir->filePath(aside[0])), damaged);
}

void tst_HistoryStore::lockedDatabase_data()
{
    QTest::addColumn<bool>("writeAheadLog");
    // With a write-ahead log a held write transaction still lets others read, and the history
    // already has a record. In the second row the file is new and its lock shuts out readers as
    // well.
    QTest::newRow("another run's write transaction") << true;
    QTest::newRow("a database held exclusively") << false;
}

void tst_HistoryStore::lockedDatabase()
{
    QFETCH(bool, writeAheadLog);

    if (writeAheadLog) {
        THistoryStore store(History());
        QVERIFY(
            store.Record(store.BeginRun(Run(0)), Pair(Bing, "a/", THistoryOutcome::Success, 1)));
    }
    {
        QSqlDatabase holder
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(History());
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        // In this journal mode an exclusive transaction keeps all other connections from reading
        // too; with a write-ahead log it would stop only writers.
        if (!writeAheadLog)
            QVERIFY(hold.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
        QVERIFY2(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(hold.lastError().text()));
        QVERIFY(hold.exec(QStringLiteral("CREATE TABLE held (x)")));

        THistoryStore store(History());
        // The run number is not checked, since the lock may already be met here; what counts is
        // that the record is refused.
        const qint64 run = store.BeginRun(Run(1));
        QVERIFY(!store.Record(run, Pair(Bing, "b/", THistoryOutcome::Success, 2)));
        QVERIFY(!store.Available());
        QCOMPARE(store.Problem(), THistoryProblem::Locked);
        const std::optional<THistoryNotice> notice = store.TakeNotice();
        QVERIFY(notice);
        QVERIFY2(notice->English.contains(QLatin1String("is locked by another run")),
            qPrintable(notice->English));
        QVERIFY(!store.TakeNotice());
        // Once the store has given up, its queries return nothing, even for the record that is in
        // the file in the first row.
        QVERIFY(!store.LastSuccess(Bing, "a/"));
        QVERIFY(store.LastRuns(Bing, 5).isEmpty());
        // Undoes the table and frees the lock, so the file is as it was before for the store
        // opened below.
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    // A lock is no damage: the file is where it was, and the next run records in it.
    QCOMPARE(Entries(m_dir->path()).filter(QStringLiteral(".damaged-")), QStringList {});
    THistoryStore later(History());
    QVERIFY(later.Available());
    QVERIFY(later.Record(later.BeginRun(Run(2)), Pair(Bing, "c/", THistoryOutcome::Success, 3)));
    // Only the first row recorded a/ before the lock, so only there may it be found.
    QCOMPARE(bool(later.LastSuccess(Bing, "a/")), writeAheadLog);
}

void tst_HistoryStore::newerSchemaIsLeftAlone()
{
    {
        THistoryStore store(History());
        QVERIFY(
            store.Record(store.BeginRun(Run(0)), Pair(Bing, "a/", THistoryOutcome::Success, 1)));
    }
    // Raises the schema version from outside to stand for a later program. The connection is
    // closed when this returns, so the bytes read next are the complete file.
    SqlValue(History(), QStringLiteral("PRAGMA user_version = 7"));
    const QByteArray bytes = ReadAll(History());

    THistoryStore store(History());
    QVERIFY(!store.Available());
    QCOMPARE(store.Problem(), THistoryProblem::NewerSchema);
    QVERIFY(store.TakeNotice()->English.contains(QLatin1String("newer Siteherd (schema 7)")));
    QVERIFY(!store.Record(store.BeginRun(Run(1)), Pair(Bing, "b/", THistoryOutcome::Success, 2)));
    // Neither opening the store nor the refused record may have changed a byte.
    QCOMPARE(ReadAll(History()), bytes);
    QCOMPARE(Entries(m_dir->path()).filter(QStringLiteral(".damaged-")), QStringList {});
}

void tst_HistoryStore::existingOnlyMakesNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("none/history.sqlite"));
    // The mode for a caller that only wants to read: neither the file nor its folder may come into
    // being.
    THistoryStore store(path, THistoryStore::TOpen::ExistingOnly);
    QVERIFY(!store.Available());
    QCOMPARE(store.Problem(), THistoryProblem::Missing);
    QCOMPARE(store.TakeNotice()->German,
        QStringLiteral("Noch kein Verlauf: %1 gibt es nicht.").arg(path));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("none"))));
    // 0 stands for no run; the numbers of real runs are greater than 0.
    QCOMPARE(store.BeginRun(Run(0)), 0);
    QVERIFY(store.Sites({ Bing }).isEmpty());
    QVERIFY(store.LastSuccesses(Bing).isEmpty());
}

// Written out and not left to a QTest macro, because the writer's argument must be caught before
// QTest reads the command line and rejects it.
int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--write-until-killed") == 0) {
        // Qt needs an application object to load its SQL driver plugins, in the child as well.
        QCoreApplication app(argc, argv);
        return WriteUntilKilled(argv[2]);
    }
    QCoreApplication app(argc, argv);
    tst_HistoryStore test;
    // Tells QTest where the sources lie, as its own main macros do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HistoryStore.moc"
