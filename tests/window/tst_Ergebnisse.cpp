#include "ControlFile.h"
#include "Ergebnisse.h"
#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "RecordingWindow.h"
#include "ResultsCsv.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SiteherdResources.h"
#include "SubmissionRun.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

TExchangeOutcome Outcome(
    TExchangeEnd end, int status, qint64 milliseconds, const QString& detail = {})
{
    TExchangeOutcome outcome;
    outcome.End = end;
    outcome.Status = status;
    outcome.Milliseconds = milliseconds;
    outcome.Detail = detail;
    return outcome;
}

// A finished run of two engines: sites s1..s6, in this order; with skipped, then site s7 of an
// engine that the list gave no prefix of its own.
void FillRun(TRunResults& results, bool skipped = false)
{
    results.BeginRun(6);
    results.Add("Alpha", "a.example/?u=", "s1", Outcome(TExchangeEnd::Success, 200, 30));
    results.Add("Alpha", "a.example/?u=", "s2", Outcome(TExchangeEnd::HttpFailure, 404, 10));
    results.Add(
        "Alpha", "a.example/?u=", "s3", Outcome(TExchangeEnd::AnswerTimedOut, -1, 60000, "60 s"));
    results.Add("Beta", "b.example/?u=", "s4", Outcome(TExchangeEnd::HttpFailure, 10, 9));
    results.Add("Beta", "b.example/?u=", "s5", Outcome(TExchangeEnd::Refused, -1, 1));
    results.Add("Beta", "b.example/?u=", "s6", Outcome(TExchangeEnd::HttpFailure, 9, 200));
    if (skipped)
        results.Add("Gamma", {}, "s7", Outcome(TExchangeEnd::Skipped, -1, 0));
    results.EndRun();
}

// The sites of the table's rows, top to bottom, as the view shows them.
QStringList ShownSites(const TFErgebnisse& window)
{
    QStringList sites;
    const QAbstractItemModel* model = window.Table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        sites << model->index(row, TResultsModel::Site).data().toString();
    return sites;
}

QStringList SummaryLine(const TFErgebnisse& window, int row)
{
    QStringList cells;
    const QAbstractItemModel* model = window.Summary->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells;
}

// Answers the program's modal boxes and dialogs for as long as it lives.
class TAnswerer final {
public:
    TAnswerer()
    {
        m_previousBox = SetModalBoxHook([this](QMessageBox& box) {
            Boxes << box.text();
            box.done(QMessageBox::Ok);
        });
        m_previousDialog = SetModalDialogHook([this](QDialog& dialog) {
            if (OnDialog)
                OnDialog(dialog);
            else
                dialog.reject();
        });
    }
    ~TAnswerer()
    {
        SetModalBoxHook(m_previousBox);
        SetModalDialogHook(m_previousDialog);
    }
    TAnswerer(const TAnswerer&) = delete;
    TAnswerer& operator=(const TAnswerer&) = delete;

    QStringList Boxes;
    std::function<void(QDialog&)> OnDialog;

private:
    TModalBoxHook m_previousBox;
    TModalDialogHook m_previousDialog;
};

// What stands under the name the save dialog is given.
enum class TSaveTarget { FifoWithReader, FifoWithoutReader, FullDevice, FileBeyondSizeLimit };

// Whether process pid reads the FIFO at path: it has it open, or waits in its open for a writer
// (where the system counts it as a reader already).
bool ReadsFifo(qint64 pid, const QString& path)
{
    QFile waitsIn(QStringLiteral("/proc/%1/wchan").arg(pid));
    if (waitsIn.open(QIODevice::ReadOnly) && waitsIn.readAll() == "wait_for_partner")
        return true;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(descriptors.filePath(fd)) == path)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(TSaveTarget)

class tst_Ergebnisse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void filterAndSort_data();
    void filterAndSort();
    void opensAsLargeAsItsColumns_data();
    void opensAsLargeAsItsColumns();
    void summaryAndRunLine();
    void followsTheRunWhileOpen();
    void newRunStartsAfresh();
    void paintBeforeRefreshAfterNewRun();
    void filterSetWhenANewRunBegins_data();
    void filterSetWhenANewRunBegins();
    void saveWritesTheCsv();
    void saveForSpreadsheets();
    void longTextsStayApart();
    void listWarningsShown();
    void manyListWarningsFitTheScreen_data();
    void manyListWarningsFitTheScreen();
    void saveRefusedShowsWhy();
    void saveOntoWhatStandsThere_data();
    void saveOntoWhatStandsThere();
    void menuOpensTheRunsResults();

private:
    std::unique_ptr<TScratchDirectory> m_dir;
};

void tst_Ergebnisse::initTestCase()
{
    InitSiteherdResources();
    // As the program does: a write past a file size limit fails instead of ending the process.
    IgnoreWriteSignals();
}

void tst_Ergebnisse::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_Ergebnisse::cleanup()
{
    m_dir.reset();
}

void tst_Ergebnisse::filterAndSort_data()
{
    QTest::addColumn<QString>("outcome"); // the text chosen in "Ergebnis:"
    QTest::addColumn<QString>("engine");  // the text chosen in "Suchmaschine:"
    QTest::addColumn<int>("column");      // -1: the order of the run
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("sites");

    const int up = Qt::AscendingOrder;
    const int down = Qt::DescendingOrder;
    QTest::newRow("everything in the run's order")
        << "Alle"
        << "Alle" << -1 << up << QStringList { "s1", "s2", "s3", "s4", "s5", "s6", "s7" };
    QTest::newRow("failures only") << "Fehler"
                                   << "Alle" << -1 << up << QStringList { "s2", "s4", "s6" };
    QTest::newRow("time-outs only") << "Time out"
                                    << "Alle" << -1 << up << QStringList { "s3", "s5" };
    QTest::newRow("one engine") << "Alle"
                                << "Beta" << -1 << up << QStringList { "s4", "s5", "s6" };
    QTest::newRow("failures of one engine") << "Fehler"
                                            << "Alpha" << -1 << up << QStringList { "s2" };
    // Failures, time-outs and skipped pairs together: what "Fehlgeschlagene erneut senden" sends.
    QTest::newRow("not succeeded")
        << "Nicht erfolgreich"
        << "Alle" << -1 << up << QStringList { "s2", "s3", "s4", "s5", "s6", "s7" };
    QTest::newRow("not succeeded, one engine") << "Nicht erfolgreich"
                                               << "Alpha" << -1 << up << QStringList { "s2", "s3" };
    QTest::newRow("skipped only") << "Übergangen"
                                  << "Alle" << -1 << up << QStringList { "s7" };
    QTest::newRow("status as numbers, none first")
        << "Alle"
        << "Alle" << int(TResultsModel::Status) << up
        << QStringList { "s3", "s5", "s7", "s6", "s4", "s1", "s2" };
    QTest::newRow("time, longest first")
        << "Alle"
        << "Alle" << int(TResultsModel::Milliseconds) << down
        << QStringList { "s3", "s6", "s1", "s2", "s4", "s5", "s7" };
    QTest::newRow("outcome, equal ones in the run's order")
        << "Alle"
        << "Alle" << int(TResultsModel::Outcome) << up
        << QStringList { "s1", "s2", "s4", "s6", "s3", "s5", "s7" };
    QTest::newRow("sorted and filtered")
        << "Fehler"
        << "Beta" << int(TResultsModel::Status) << up << QStringList { "s6", "s4" };
}

void tst_Ergebnisse::filterAndSort()
{
    QFETCH(QString, outcome);
    QFETCH(QString, engine);
    QFETCH(int, column);
    QFETCH(int, order);

    TRunResults results;
    FillRun(results, true);
    TFErgebnisse window(results);
    window.show();
    window.CBOutcome->setCurrentIndex(window.CBOutcome->findText(outcome));
    window.CBEngine->setCurrentIndex(window.CBEngine->findText(engine));
    QVERIFY(window.CBOutcome->currentIndex() >= 0 && window.CBEngine->currentIndex() >= 0);
    window.Table->sortByColumn(column, static_cast<Qt::SortOrder>(order));
    QTEST(ShownSites(window), "sites");
}

void tst_Ergebnisse::opensAsLargeAsItsColumns_data()
{
    QTest::addColumn<QSize>("available"); // the screen's room for windows

    QTest::newRow("a small screen") << QSize(800, 600);
    QTest::newRow("a laptop") << QSize(1366, 740);
    QTest::newRow("a large screen") << QSize(1920, 1040);
    QTest::newRow("a very large screen") << QSize(3840, 2120);
}

void tst_Ergebnisse::opensAsLargeAsItsColumns()
{
    // A run as site owners have them: every column shows its cells whole at the width it opens
    // with, and the window opens wide enough for all of them where the screen has the room.
    QFETCH(QSize, available);
    TRunResults results;
    results.BeginRun(4);
    const QByteArray indexNow = "https://engine.example/add?url=";
    results.Add("IndexNow Engine", indexNow, "https://www.my-shop.example/",
        Outcome(TExchangeEnd::Success, 200, 1234), TListEncoding::Utf8,
        "IndexNow Engine_index.html");
    TExchangeOutcome busy = Outcome(TExchangeEnd::HttpFailure, 429, 60000);
    busy.StatusText = "Too Many Requests";
    busy.BytesReceived = 1048576;
    results.Add(
        "IndexNow Engine", indexNow, "https://www.my-shop.example/", busy, TListEncoding::Utf8);
    results.Add("Demo Umleitung", "http://127.0.0.1:18083/r?u=", "www.siteherd.example/",
        Outcome(TExchangeEnd::TooManyRedirections, 302, 12), TListEncoding::Utf8);
    results.Add("Demo Offline", "http://127.0.0.1:18084/add?url=", "www.siteherd.example/",
        Outcome(TExchangeEnd::Refused, -1, 0), TListEncoding::Utf8);
    results.EndRun();
    TFErgebnisse window(results);
    const QSize size = window.OpeningSize(available);

    // Never beyond the screen's room, which keeps some for the window's frame.
    QVERIFY(size.width() < available.width() && size.height() < available.height());
    // Larger than the 960 x 540 it used to open at, wherever the screen has room for that.
    if (available.width() >= 1024)
        QVERIFY2(size.width() > 960 && size.height() > 540,
            qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // What the cells of a column need, as the view measures them. Addresses run longer than any
    // column: they are cut in the middle, whole in their tooltips.
    const QAbstractItemView& view = *window.Table;
    for (int column = 0; column < TResultsModel::ColumnCount; ++column) {
        if (column == TResultsModel::FirstUrl || column == TResultsModel::LastUrl)
            continue;
        QVERIFY2(window.Table->columnWidth(column) >= view.sizeHintForColumn(column),
            qPrintable(window.Table->model()->headerData(column, Qt::Horizontal).toString()));
    }
    // With room enough, every column is on the screen at once: nothing to scroll sideways. With
    // less, the window takes what the screen has.
    if (available.width() >= 2560)
        QCOMPARE(window.Table->horizontalScrollBar()->maximum(), 0);
    else
        QVERIFY(size.width() >= available.width() * 9 / 10);
}

void tst_Ergebnisse::summaryAndRunLine()
{
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    QCOMPARE(window.Summary->model()->rowCount(), 3);
    QCOMPARE(SummaryLine(window, 0), QStringList({ "Alpha", "1", "1", "1", "0", "0", "3" }));
    // A refused connection is a time-out, as the window's counters count it.
    QCOMPARE(SummaryLine(window, 1), QStringList({ "Beta", "0", "2", "1", "0", "0", "3" }));
    QCOMPARE(SummaryLine(window, 2), QStringList({ "Gesamt", "1", "3", "2", "0", "0", "6" }));
    QCOMPARE(window.LRun->text(),
        QStringLiteral(
            "Letzter Lauf: 6 von 6 Übermittlungen – 1 eingetragen, 3 Fehler, 2 Time outs"));
    // The table shows a record's own words and numbers.
    const QAbstractItemModel* table = window.Table->model();
    QCOMPARE(table->index(2, TResultsModel::Reason).data().toString(),
        QStringLiteral("Keine Antwort nach 60 s"));
    // A plain number: "60.000" would read as sixty to many.
    QCOMPARE(
        table->index(2, TResultsModel::Milliseconds).data().toString(), QStringLiteral("60000"));
    QCOMPARE(table->index(2, TResultsModel::Cause).data().toString(), QStringLiteral("Zeitgrenze"));
    QCOMPARE(table->index(4, TResultsModel::Cause).data().toString(), QStringLiteral("Abgelehnt"));
    QCOMPARE(table->index(2, TResultsModel::Status).data().toString(), QString());
    QCOMPARE(table->index(1, TResultsModel::Reason).data().toString(), QStringLiteral("HTTP 404"));
}

void tst_Ergebnisse::followsTheRunWhileOpen()
{
    // The peer holds the third answer for a tick of the request timer; meanwhile the open window
    // shows the two records made, and a hidden window takes nothing in until it is shown again.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\n"));
    peer.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes("[Alpha]\r\nURL=" + peer.Url("/add?url=")
                 + "\r\n[SITES]\r\na/\r\nb/\r\nc/\r\nd/\r\ne/\r\n"),
        TSubmissionList::ReadOk);
    TRunState state;
    TRecordingWindow recording;
    recording.Sound = false;
    TSubmissionRun run(list, state, recording);
    TFErgebnisse window(run.Results());
    window.show();

    int rowsDuringHold = -1;
    QString lineDuringHold;
    int rowsWhileHidden = -1;
    recording.OnPump = [&] {
        if (state.SubmitCount == 3 && state.TimerTicks == 1 && rowsDuringHold < 0) {
            rowsDuringHold = window.Table->model()->rowCount();
            lineDuringHold = window.LRun->text();
            window.hide();
            peer.Release();
        }
        if (state.SubmitCount == 5 && rowsWhileHidden < 0) {
            QTest::qWait(3 * TFErgebnisse::RefreshMs);
            rowsWhileHidden = window.Model().rowCount();
        }
    };
    run.BtnStartClick();

    QCOMPARE(rowsDuringHold, 2);
    QVERIFY2(lineDuringHold.startsWith(QStringLiteral("Laufender Lauf, begonnen ")),
        qPrintable(lineDuringHold));
    QVERIFY2(lineDuringHold.endsWith(
                 QStringLiteral(": 2 von 5 Übermittlungen – 1 eingetragen, 1 Fehler, 0 Time outs")),
        qPrintable(lineDuringHold));
    QCOMPARE(rowsWhileHidden, 2);
    window.show();
    QCOMPARE(window.Table->model()->rowCount(), 5);
    QCOMPARE(SummaryLine(window, 1), QStringList({ "Gesamt", "4", "1", "0", "0", "0", "5" }));
}

void tst_Ergebnisse::newRunStartsAfresh()
{
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    window.show();
    window.CBEngine->setCurrentIndex(window.CBEngine->findText("Beta"));
    QCOMPARE(ShownSites(window).size(), 3);

    results.BeginRun(1);
    results.Add("Gamma", "g.example/?u=", "t1", Outcome(TExchangeEnd::Success, 200, 5));
    window.Refresh();
    QCOMPARE(window.CBEngine->currentText(), QStringLiteral("Alle"));
    QCOMPARE(window.CBEngine->count(), 2);
    QCOMPARE(ShownSites(window), QStringList { "t1" });
    QCOMPARE(window.Summary->model()->rowCount(), 2);
}

void tst_Ergebnisse::paintBeforeRefreshAfterNewRun()
{
    // The run clears its records as it begins; the open window learns of it only at its next
    // refresh, and may be painted before that.
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    window.show();
    QCOMPARE(ShownSites(window).size(), 6);

    results.BeginRun(1);
    const QAbstractItemModel* records = window.Table->model();
    const QAbstractItemModel* summary = window.Summary->model();
    for (int row = 0; row < records->rowCount(); ++row) {
        for (int column = 0; column < records->columnCount(); ++column)
            QVERIFY(!records->index(row, column).data().isValid());
    }
    for (int row = 0; row < summary->rowCount(); ++row) {
        for (int column = 0; column < summary->columnCount(); ++column)
            QVERIFY(!summary->index(row, column).data().isValid());
    }
    window.grab();

    results.Add("Gamma", "g.example/?u=", "t1", Outcome(TExchangeEnd::Success, 200, 5));
    window.Refresh();
    QCOMPARE(ShownSites(window), QStringList { "t1" });
}

void tst_Ergebnisse::filterSetWhenANewRunBegins_data()
{
    QTest::addColumn<QString>("outcome");   // chosen in "Ergebnis:" during the first run
    QTest::addColumn<QString>("engine");    // chosen in "Suchmaschine:" during the first run
    QTest::addColumn<int>("column");        // sorted by; -1: the order of the run
    QTest::addColumn<int>("newRecords");    // of the new run when the window refreshes (0, 1 or 2)
    QTest::addColumn<bool>("chooseAgain");  // the filter chosen again before the next refresh
    QTest::addColumn<QStringList>("sites"); // shown once the new run is taken in

    // The first run has six rows, the new one none or fewer: a filter that read the old rows
    // against the new records would read records that are not there.
    const int none = -1;
    const int status = TResultsModel::Status;
    QTest::newRow("outcome, no record yet") << "Fehler"
                                            << "Alle" << none << 0 << false << QStringList {};
    QTest::newRow("outcome") << "Fehler"
                             << "Alle" << none << 2 << false << QStringList { "t2" };
    QTest::newRow("engine, no record yet") << "Alle"
                                           << "Beta" << none << 0 << false << QStringList {};
    QTest::newRow("engine") << "Alle"
                            << "Beta" << none << 2 << false << QStringList { "t1", "t2" };
    QTest::newRow("outcome and engine") << "Time out"
                                        << "Alpha" << none << 1 << false << QStringList {};
    QTest::newRow("outcome, sorted by status, no record yet")
        << "Fehler"
        << "Alle" << status << 0 << false << QStringList {};
    QTest::newRow("outcome, sorted by status")
        << "Fehler"
        << "Alle" << status << 2 << false << QStringList { "t2" };
    QTest::newRow("outcome chosen again before the refresh")
        << "Erfolg"
        << "Alle" << none << 0 << true << QStringList {};
    QTest::newRow("engine chosen again before the refresh")
        << "Alle"
        << "Beta" << status << 1 << true << QStringList { "t1" };
}

void tst_Ergebnisse::filterSetWhenANewRunBegins()
{
    QFETCH(QString, outcome);
    QFETCH(QString, engine);
    QFETCH(int, column);
    QFETCH(int, newRecords);
    QFETCH(bool, chooseAgain);

    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    window.show();
    window.CBOutcome->setCurrentIndex(window.CBOutcome->findText(outcome));
    window.CBEngine->setCurrentIndex(window.CBEngine->findText(engine));
    window.Table->sortByColumn(column, Qt::AscendingOrder);

    // The run empties its records as it begins; the window learns of it at its next refresh.
    results.BeginRun(2);
    const TExchangeOutcome answers[]
        = { Outcome(TExchangeEnd::Success, 200, 5), Outcome(TExchangeEnd::HttpFailure, 404, 5) };
    for (int record = 0; record < newRecords; ++record)
        results.Add("Gamma", "g.example/?u=", record == 0 ? "t1" : "t2", answers[record]);
    if (chooseAgain) {
        window.CBOutcome->setCurrentIndex(0);
        window.CBOutcome->setCurrentIndex(window.CBOutcome->findText(outcome));
        window.CBEngine->setCurrentIndex(0);
        window.CBEngine->setCurrentIndex(window.CBEngine->findText(engine));
    }
    window.grab();
    window.Refresh();

    // The outcome chosen stays; the engines are the new run's, so that filter starts afresh.
    QCOMPARE(window.CBOutcome->currentText(), outcome);
    QCOMPARE(window.CBEngine->currentText(), QStringLiteral("Alle"));
    QTEST(ShownSites(window), "sites");
}

void tst_Ergebnisse::saveWritesTheCsv()
{
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    const QString path = m_dir->FilePath(QStringLiteral("Lauf.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older report");
    old.close();

    TAnswerer answerer;
    answerer.OnDialog = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        // Chosen as it is, past the dialog's own question whether to replace the old file.
        files.selectFile(path);
        dialog.done(QDialog::Accepted);
    };
    // Filtered and sorted as it may be, the window saves the whole run in its order.
    window.CBOutcome->setCurrentIndex(window.CBOutcome->findText("Fehler"));
    window.Table->sortByColumn(TResultsModel::Bytes, Qt::DescendingOrder);
    window.BtnSave->click();

    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsCsv(results, expected, TLanguage::German));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected.data());
    QVERIFY(answerer.Boxes.isEmpty());
}

void tst_Ergebnisse::saveForSpreadsheets()
{
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    const QString path = m_dir->FilePath(QStringLiteral("Lauf.csv"));
    TAnswerer answerer;
    answerer.OnDialog = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        files.selectNameFilter(
            QStringLiteral("CSV für Tabellenkalkulation (Semikolon, UTF-8 mit BOM) (*.csv)"));
        files.selectFile(path);
        dialog.done(QDialog::Accepted);
    };
    window.BtnSave->click();

    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsCsv(results, expected, TLanguage::German, nullptr, TCsvForm::Spreadsheet));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, expected.data());
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "engine;site;"));
}

void tst_Ergebnisse::longTextsStayApart()
{
    // Sites of one engine that differ only near their end: cut at the end, all rows would read
    // alike; cut in the middle, each keeps its own end, and the tooltip has it whole.
    TRunResults results;
    results.BeginRun(2);
    results.NameRun(QStringLiteral("/home/u/lists/shops.ini"),
        QDateTime(QDate(2026, 12, 17), QTime(3, 12, 45)));
    const QByteArray stem = "www.baeckerei-mueller-am-marktplatz.example/angebote/2026/";
    results.Add(
        "Alpha", "a.example/?u=", stem + "brot.html", Outcome(TExchangeEnd::Success, 200, 5));
    results.Add(
        "Alpha", "a.example/?u=", stem + "kuchen.html", Outcome(TExchangeEnd::Success, 200, 5));
    results.EndRun();
    TFErgebnisse window(results);
    window.show();
    QCOMPARE(window.Table->textElideMode(), Qt::ElideMiddle);
    const QAbstractItemModel* table = window.Table->model();
    QCOMPARE(table->index(1, TResultsModel::Site).data(Qt::ToolTipRole).toString(),
        QString::fromLatin1(stem + "kuchen.html"));
    const QFontMetrics metrics(window.Table->font());
    const int width = window.Table->columnWidth(TResultsModel::Site);
    const QString shown = metrics.elidedText(
        table->index(1, TResultsModel::Site).data().toString(), Qt::ElideMiddle, width);
    QVERIFY2(shown.endsWith(QStringLiteral("kuchen.html")), qPrintable(shown));
    // The run line names the list and when the run began.
    QVERIFY2(window.LRun->text().startsWith(
                 QStringLiteral("Letzter Lauf shops.ini, begonnen 17.12.2026 03:12:45: 2 von 2")),
        qPrintable(window.LRun->text()));
}

void tst_Ergebnisse::listWarningsShown()
{
    TRunResults results;
    TFErgebnisse window(results);
    window.show();
    QVERIFY(!window.LWarnings->isVisible());
    QVERIFY(!window.MWarnings->isVisible());
    window.ShowListWarnings({ QStringLiteral("Zeile 3: Abschnitt [Beta] hat keine eigene Zeile") });
    QVERIFY(window.LWarnings->isVisible());
    QCOMPARE(window.LWarnings->text(), QStringLiteral("Hinweise zur Liste (1):"));
    QCOMPARE(window.MWarnings->toPlainText(),
        QStringLiteral("Zeile 3: Abschnitt [Beta] hat keine eigene Zeile"));
    window.ShowListWarnings({});
    QVERIFY(!window.LWarnings->isVisible());
    QVERIFY(!window.MWarnings->isVisible());
}

void tst_Ergebnisse::manyListWarningsFitTheScreen_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("80, a few dozen sites named twice") << 80;
    QTest::newRow("100 000") << 100000;
}

void tst_Ergebnisse::manyListWarningsFitTheScreen()
{
    // However many warnings the list has, the window fits the screen with its table and buttons,
    // and the warnings are held once, a line each, in a box that scrolls.
    QFETCH(int, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Zeile %1: Die Seite www.shop.example/angebote/%1.html steht schon "
                                "in Zeile 3")
                     .arg(i + 4);
    TRunResults results;
    TFErgebnisse window(results);
    window.ShowListWarnings(lines);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(window.minimumSizeHint().height() <= screen.height(),
        qPrintable(QString::number(window.minimumSizeHint().height())));
    QVERIFY2(window.frameGeometry().height() <= screen.height(),
        qPrintable(QString::number(window.frameGeometry().height())));
    // The table and the buttons below the warnings are on the window, not pushed off it.
    QVERIFY(window.Table->height() > 3 * window.Table->verticalHeader()->defaultSectionSize());
    const QPoint closeAt = window.BtnClose->mapTo(&window, QPoint(0, window.BtnClose->height()));
    QVERIFY(closeAt.y() <= window.height());
    QVERIFY(window.MWarnings->height()
        <= (TFErgebnisse::WarningLinesShown + 1) * window.MWarnings->fontMetrics().lineSpacing()
            + 2 * int(window.MWarnings->document()->documentMargin()));
    QVERIFY(window.MWarnings->verticalScrollBar()->maximum() > 0);

    // Held once: a block per warning in the box, the count alone in the line above it.
    QCOMPARE(window.MWarnings->document()->blockCount(), count);
    QCOMPARE(window.MWarnings->document()->findBlockByNumber(count - 1).text(), lines.last());
    QCOMPARE(window.LWarnings->text(),
        QStringLiteral("Hinweise zur Liste (%1):").arg(QLocale(QLocale::German).toString(count)));
}

void tst_Ergebnisse::saveRefusedShowsWhy()
{
    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    TAnswerer answerer;
    answerer.OnDialog = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        files.selectFile(m_dir->FilePath(QStringLiteral("no-such-folder/Lauf.csv")));
        dialog.done(QDialog::Accepted);
    };
    window.BtnSave->click();
    QCOMPARE(answerer.Boxes.size(), 1);
    QVERIFY2(answerer.Boxes[0].startsWith(
                 QStringLiteral("Die Ergebnisse konnten nicht gespeichert werden: ")),
        qPrintable(answerer.Boxes[0]));
}

void tst_Ergebnisse::saveOntoWhatStandsThere_data()
{
    QTest::addColumn<TSaveTarget>("target");
    QTest::addColumn<QString>("box");   // the box shown; empty: none
    QTest::addColumn<QString>("kind");  // what stands under the name after the save
    QTest::addColumn<bool>("complete"); // the target, or the FIFO's reader, holds the whole CSV

    QTest::newRow("a FIFO with a reader")
        << TSaveTarget::FifoWithReader << QString() << "fifo" << true;
    // The window does not wait for a reader that may never come.
    QTest::newRow("a FIFO without a reader")
        << TSaveTarget::FifoWithoutReader
        << "Die Ergebnisse konnten nicht gespeichert werden: Niemand liest aus dieser Pipe"
        << "fifo" << false;
    QTest::newRow("a full device")
        << TSaveTarget::FullDevice
        << "Die Ergebnisse konnten nicht gespeichert werden: Kein Platz mehr auf dem Gerät"
        << "device" << false;
    QTest::newRow("a file beyond the size limit")
        << TSaveTarget::FileBeyondSizeLimit
        << "Die Ergebnisse konnten nicht gespeichert werden: Datei zu groß"
        << "file" << false;
}

void tst_Ergebnisse::saveOntoWhatStandsThere()
{
    QFETCH(TSaveTarget, target);
    QFETCH(QString, box);
    QFETCH(QString, kind);
    QFETCH(bool, complete);

    TRunResults results;
    FillRun(results);
    TFErgebnisse window(results);
    const QString path = m_dir->FilePath(QStringLiteral("Lauf.csv"));
    const QByteArray name = QFile::encodeName(path);
    const QByteArray before = "an older report";

    QProcess reader;
    const auto stopReader = qScopeGuard([&reader] {
        reader.kill();
        reader.waitForFinished(5000);
    });
    switch (target) {
    case TSaveTarget::FifoWithReader:
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        reader.start(QStringLiteral("cat"), { path });
        QVERIFY(reader.waitForStarted());
        // The save comes once the reader is there, not while cat is still starting.
        QTRY_VERIFY_WITH_TIMEOUT(ReadsFifo(reader.processId(), path), 5000);
        break;
    case TSaveTarget::FifoWithoutReader:
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        break;
    case TSaveTarget::FullDevice:
        // A node of its own, as /dev/full is: a fault then replaces this one.
        if (::mknod(name.constData(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
            QSKIP("No device node can be made here (root on a folder that allows devices).");
        break;
    case TSaveTarget::FileBeyondSizeLimit: {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
        break;
    }
    }

    TAnswerer answerer;
    answerer.OnDialog = [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(path);
        dialog.done(QDialog::Accepted);
    };
    // Only the save runs under the limit; the old file is below it, the CSV beyond.
    rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    if (target == TSaveTarget::FileBeyondSizeLimit) {
        const rlimit limited { 100, previous.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    window.BtnSave->click();
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);

    QCOMPARE(answerer.Boxes, box.isEmpty() ? QStringList() : QStringList { box });
    struct stat entry { };
    QCOMPARE(::lstat(name.constData(), &entry), 0);
    QCOMPARE(S_ISFIFO(entry.st_mode) ? "fifo" : S_ISCHR(entry.st_mode) ? "device" : "file", kind);
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsCsv(results, expected, TLanguage::German));
    if (target == TSaveTarget::FifoWithReader) {
        QVERIFY(reader.waitForFinished(5000));
        QCOMPARE(reader.readAllStandardOutput() == expected.data(), complete);
    }
    if (target == TSaveTarget::FileBeyondSizeLimit) {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
    }
    // Nothing of the save is left beside the name.
    QCOMPARE(QDir(m_dir->Path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { "Lauf.csv" });
}

void tst_Ergebnisse::menuOpensTheRunsResults()
{
    // The menu keeps its first item; the results follow it (and the history them). The window's
    // run fills the table.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    QFile list(QStringLiteral("SITEHERD.INI"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Alpha]\r\nURL=" + peer.Url("/add?url=") + "\r\n[SITES]\r\na/\r\nb/\r\n");
    list.close();
    TAnswerer answerer;
    TSubmissionList submissionList;
    TRunState state;
    TFProgram program(submissionList, state);
    QVERIFY(!program.StartUpFailed());
    program.Sound->setChecked(false);

    const QList<QAction*> items = program.Datei1->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("&Öffnen..."));
    QCOMPARE(items[1]->text(), QStringLiteral("&Ergebnisse..."));
    QCOMPARE(items[2]->text(), QStringLiteral("&Verlauf..."));
    QCOMPARE(items[3]->text(), QStringLiteral("Nur &Geänderte senden"));
    QVERIFY(items[3]->isCheckable() && !items[3]->isChecked());

    program.BtnStartClick();
    QVERIFY(!program.ResultsWindow());
    program.Ergebnisse1->trigger();
    TFErgebnisse* window = program.ResultsWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(ShownSites(*window), QStringList({ "a/", "b/" }));
    // A second choice of the item brings up the same window.
    program.Ergebnisse1->trigger();
    QCOMPARE(program.ResultsWindow(), window);
}

QTEST_MAIN(tst_Ergebnisse)
#include "tst_Ergebnisse.moc"
