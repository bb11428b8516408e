/*
 * Fills a history store with four made-up runs and checks what the history window makes of them.
 * The helpers turn charts and table rows back into plain strings, so that a failed comparison
 * shows the whole picture. One test hands the store to the window directly, one does so with no
 * database there, and one goes through the main window's menu and the window's refresh button.
 * Expected times are converted to local time as the window does it, so the tests hold in any time
 * zone.
 */
#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "HistoryStore.h"
#include "ScratchDirectory.h"
#include "SubmissionList.h"
#include "Verlauf.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>

#include <optional>

namespace {

// The first run's start, fixed in UTC; later runs, the times of their records and the expected
// texts are all reckoned from it.
const QDateTime Night = QDateTime(QDate(2024, 5, 1), QTime(1, 15), QTimeZone::utc());
// The prefix is what ties a record to an engine: FillHistory stores these bytes and Engines or the
// list file names the same ones.
const QByteArray Alpha = "http://127.0.0.1:9/alpha?url=";
const QByteArray Beta = "http://127.0.0.1:9/beta?url=";
const QByteArray Gamma = "http://127.0.0.1:9/gamma?url=";

THistoryRecord Pair(const QByteArray& prefix, const QByteArray& site, THistoryOutcome outcome,
    const QDateTime& at, int status)
{
    THistoryRecord record;
    // The prefix stands in for the name too. The charts are still expected to be titled Alpha and
    // Beta, so a title has to come from the engine list and not from the record.
    record.EngineName = prefix;
    record.EnginePrefix = prefix;
    record.Site = site;
    record.At = at;
    record.Outcome = outcome;
    record.Status = status;
    return record;
}

// Four nightly runs over three sites. Alpha takes every site, the later nights finding two
// unchanged; Beta took them the first two nights and then refused with 403, the last night one
// time-out among them. Gamma is in the list but never ran.
void FillHistory(THistoryStore& store)
{
    // The literal is split after \xbc because a hex escape takes in all hex digits that follow,
    // and the c of "cher" is one. The two bytes are the UTF-8 form of ü.
    const QByteArrayList sites = { "www.shop.example/",
        "www.shop.example/b\xc3\xbc"
        "cher.html",
        "blog.example/" };
    for (int night = 0; night < 4; ++night) {
        const QDateTime started = Night.addDays(night);
        // The run has to be begun first, as its number is what Record files the pairs under.
        const qint64 run = store.BeginRun(
            { QStringLiteral("/lists/shop.ini"), started, THistoryRunKind::Batch });
        QList<THistoryRecord> records;
        for (int i = 0; i < sites.size(); ++i) {
            const QDateTime at = started.addSecs(i);
            // Night 0 gives Alpha three successes; from night 1 on only site 0 succeeds and sites
            // 1 and 2 are unchanged. That makes the bars 3 1 1 1 and 0 2 2 2.
            const bool unchanged = night > 0 && i > 0;
            // Status -1 goes with the outcomes that have no HTTP answer, here unchanged and
            // time-out.
            records << Pair(Alpha, sites[i],
                unchanged ? THistoryOutcome::Unchanged : THistoryOutcome::Success, at,
                unchanged ? -1 : 200);
            // Beta's record comes half a second after Alpha's for the same site, so the last
            // outcome of a site is Beta's.
            if (night < 2)
                records << Pair(Beta, sites[i], THistoryOutcome::Success, at.addMSecs(500), 202);
            else if (night == 3 && i == 2)
                records << Pair(Beta, sites[i], THistoryOutcome::TimeOut, at.addMSecs(500), -1);
            else
                records << Pair(Beta, sites[i], THistoryOutcome::Failure, at.addMSecs(500), 403);
        }
        store.Record(run, records);
    }
}

// A chart's bars as "set: v1 v2 ...", oldest run first, and its runs' labels.
QStringList Bars(QChartView* view)
{
    QStringList lines;
    // A chart without series, or with one of another kind, ends up as a null pointer and then as a
    // readable text in the comparison instead of a crash.
    const auto* series = qobject_cast<QStackedBarSeries*>(view->chart()->series().value(0));
    if (!series)
        return { "no stacked bars" };
    for (const QBarSet* set : series->barSets()) {
        // A set without values gives just its label and the colon, as expected for Gamma, which
        // never ran.
        QString line = set->label() + u':';
        for (int i = 0; i < set->count(); ++i)
            line += u' ' + QString::number(set->at(i));
        lines << line;
    }
    return lines;
}

QStringList RunLabels(QChartView* view)
{
    const QList<QAbstractAxis*> axes = view->chart()->axes(Qt::Horizontal);
    auto* axis = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes[0]);
    return axis ? axis->categories() : QStringList { "no runs axis" };
}

// Needs an item in each cell of the row, since QTableWidget::item returns null for a cell that was
// never given one.
QStringList Row(const QTableWidget& table, int row)
{
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column)
        cells << table.item(row, column)->text();
    return cells;
}

QString Local(const QDateTime& time, const char* format)
{
    return time.toLocalTime().toString(QString::fromLatin1(format));
}

} // namespace

class tst_Verlauf final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void barsAndSitesFromTheStore();
    void withoutHistory();
    void menuOpensTheHistoryOfTheList();

private:
    // Optional so that init can make a new folder for each test and cleanup can remove it before
    // the next.
    std::optional<TScratchDirectory> m_dir;
    // The order is that of the charts. Gamma has no records and shows what the window does with an
    // engine that never ran.
    QList<TVerlaufEngine> Engines() const
    {
        return { { QStringLiteral("Alpha"), Alpha }, { QStringLiteral("Beta"), Beta },
            { QStringLiteral("Gamma"), Gamma } };
    }
};

// A failure here keeps Qt Test from running the tests, so a missing driver is named once instead
// of showing up as wrong bars later.
void tst_Verlauf::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")),
        "Qt's SQLite driver is not installed: the package libqt6sql6-sqlite holds it (tools/setup "
        "installs it)");
}

void tst_Verlauf::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->IsReady());
}

void tst_Verlauf::cleanup()
{
    m_dir.reset();
}

void tst_Verlauf::barsAndSitesFromTheStore()
{
    THistoryStore store(m_dir->FilePath(QStringLiteral("history.sqlite")));
    QVERIFY(store.Available());
    FillHistory(store);

    TFVerlauf window;
    // The encoding tells how the stored site bytes are to be read; as UTF-8, c3 bc becomes the ü
    // expected in the third row.
    window.ShowHistory(store, Engines(), TListEncoding::Utf8);
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Verlauf"));

    QCOMPARE(window.ChartViews.size(), 3);
    // Day and time of each run on two lines.
    QStringList nights;
    for (int night = 0; night < 4; ++night)
        nights << Local(Night.addDays(night), "dd.MM.<br>HH:mm");
    QCOMPARE(window.ChartViews[0]->chart()->title(), QStringLiteral("Alpha"));
    QCOMPARE(RunLabels(window.ChartViews[0]), nights);
    QCOMPARE(Bars(window.ChartViews[0]),
        QStringList({ "Erfolge: 3 1 1 1", "Fehler: 0 0 0 0", "Time outs: 0 0 0 0",
            "Unverändert: 0 2 2 2" }));
    // The engine that stopped accepting stands out.
    QCOMPARE(window.ChartViews[1]->chart()->title(),
        QStringLiteral("Beta – kein Erfolg im letzten Lauf"));
    // The colour is checked along with the words, since the red title is what makes the engine
    // stand out.
    QCOMPARE(window.ChartViews[1]->chart()->titleBrush().color(), QColor(0xd0, 0x30, 0x30));
    QCOMPARE(Bars(window.ChartViews[1]),
        QStringList({ "Erfolge: 3 3 0 0", "Fehler: 0 0 3 2", "Time outs: 0 0 0 1",
            "Unverändert: 0 0 0 0" }));
    QCOMPARE(window.ChartViews[2]->chart()->title(), QStringLiteral("Gamma – noch kein Lauf"));
    QCOMPARE(Bars(window.ChartViews[2]),
        QStringList({ "Erfolge:", "Fehler:", "Time outs:", "Unverändert:" }));

    // The sites, in order; when each was last announced (Beta's success of the second night for
    // the two Alpha found unchanged since), and its last outcome.
    const QTableWidget& table = *window.Sites;
    QCOMPARE(table.rowCount(), 3);
    const QDateTime last = Night.addDays(3);
    // This is site 2, two seconds into a run. Alpha had success with it on night 0 only, Beta last
    // on night 1, at 01:15:02.5 UTC; the time-out of night 3 is its last outcome.
    QCOMPARE(Row(table, 0),
        QStringList(
            { "blog.example/", Local(Night.addDays(1).addSecs(2).addMSecs(500), "dd.MM.yyyy HH:mm"),
                "Time out", "Beta", Local(last.addSecs(2).addMSecs(500), "dd.MM.yyyy HH:mm") }));
    // Site 0 is the one Alpha succeeds with every night, so it was last announced at the start of
    // night 3, and Beta's 403 came half a second later.
    QCOMPARE(Row(table, 1),
        QStringList({ "www.shop.example/", Local(last, "dd.MM.yyyy HH:mm"), "Fehler (403)", "Beta",
            Local(last.addMSecs(500), "dd.MM.yyyy HH:mm") }));
    QCOMPARE(Row(table, 2)[0], QStringLiteral("www.shop.example/bücher.html"));
    QCOMPARE(Row(table, 2)[2], QStringLiteral("Fehler (403)"));

    // The table sorts by a time as a time.
    window.Sites->sortByColumn(TFVerlauf::LastAnnounced, Qt::DescendingOrder);
    // Announced on night 3, the other two on night 1, so it moves from the second row to the
    // first.
    QCOMPARE(table.item(0, TFVerlauf::Site)->text(), QStringLiteral("www.shop.example/"));
}

void tst_Verlauf::withoutHistory()
{
    // Not even the folder exists. Opened with ExistingOnly, the store must not create anything,
    // which the last check confirms.
    const QString path = m_dir->FilePath(QStringLiteral("none/history.sqlite"));
    THistoryStore store(path, THistoryStore::TOpen::ExistingOnly);
    TFVerlauf window;
    window.ShowHistory(store, Engines(), TListEncoding::Utf8);
    // No charts at all, though three engines are handed over: without a history the window shows
    // only its note.
    QVERIFY(window.ChartViews.isEmpty());
    QCOMPARE(window.Sites->rowCount(), 0);
    QVERIFY2(window.LStore->text().startsWith(QStringLiteral("Noch kein Verlauf: ") + path),
        qPrintable(window.LStore->text()));
    QVERIFY(!QFileInfo::exists(path));
}

void tst_Verlauf::menuOpensTheHistoryOfTheList()
{
    // The list names Alpha and Beta (Gamma without a prefix of its own); the history holds them.
    QFile list(QStringLiteral("SITEHERD.INI"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Alpha]\r\nURL=" + Alpha + "\r\n[Gamma]\r\n[Beta]\r\nURL=" + Beta
        + "\r\n[SITES]\r\nwww.shop.example/\r\n");
    // Closed before the program is built, so that the whole list is on disk when StartUpFailed is
    // asked right after the construction.
    list.close();
    TSubmissionList submissionList;
    TRunState state;
    TFProgram program(submissionList, state);
    QVERIFY(!program.StartUpFailed());
    const QString path = m_dir->FilePath(QStringLiteral("data/history.sqlite"));
    // Set before the menu item is used, so that the window looks at the scratch folder's history.
    program.SetHistoryPath(path);

    // The menu keeps its items; the history follows the results, and sending only what changed
    // follows the history it reads.
    const QList<QAction*> items = program.Datei1->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[1]->text(), QStringLiteral("&Ergebnisse..."));
    QCOMPARE(items[2]->text(), QStringLiteral("&Verlauf..."));

    // Before any run recorded a history, the window says so and makes none.
    program.Verlauf1->trigger();
    TFVerlauf* window = program.HistoryWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->LStore->text().startsWith(QStringLiteral("Noch kein Verlauf")));
    QVERIFY(!QFileInfo::exists(path));

    {
        // The block ends this store before the button is clicked, so the window reads a history
        // that is complete and no longer open here.
        THistoryStore store(path);
        FillHistory(store);
    }
    window->BtnRefresh->click();
    QCOMPARE(program.HistoryWindow(), window);
    // Two charts, not three: the list gives Gamma no URL, and without one it gets no chart.
    QCOMPARE(window->ChartViews.size(), 2);
    QCOMPARE(window->ChartViews[0]->chart()->title(), QStringLiteral("Alpha"));
    QCOMPARE(window->ChartViews[1]->chart()->title(),
        QStringLiteral("Beta – kein Erfolg im letzten Lauf"));
    QCOMPARE(window->Sites->rowCount(), 3);

    // A second choice of the item brings up the same window, read again.
    program.Verlauf1->trigger();
    // The same pointer as before: the item reuses the window instead of opening another, and the
    // charts are replaced, not added to the two already there.
    QCOMPARE(program.HistoryWindow(), window);
    QCOMPARE(window->ChartViews.size(), 2);
}

// Widgets need a QApplication, which QTEST_MAIN sets up in a program that uses Qt Widgets.
QTEST_MAIN(tst_Verlauf)
#include "tst_Verlauf.moc"
