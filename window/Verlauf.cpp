/*
 * Fills a window with one stacked bar chart per engine and a sortable table of sites, both read
 * from a history store that the caller passes in. The constructor builds only the empty controls;
 * ShowHistory clears them and fills them again on each call. For each engine it fetches the latest
 * runs and has EngineChart turn them into a chart, then passes the sites of the same engines to
 * FillSites. The store is not kept between calls, so the refresh button only emits a signal and
 * new data arrives with the next ShowHistory.
 */
#include "Verlauf.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {
// A cell that sorts by a key of its own (a time, a text without case) rather than by what it shows.
class TSortedItem final : public QTableWidgetItem {
public:
    // The key sits under Qt::UserRole, apart from the text shown. The tool tip repeats the text,
    // so a cell cut off by a narrow column can still be read in full.
    TSortedItem(const QString& text, const QVariant& key)
        : QTableWidgetItem(text)
    {
        setData(Qt::UserRole, key);
        setToolTip(text);
    }

    // The table calls this when it sorts. Keys that cannot be ordered against each other count as
    // not less, so the cells of one column need keys of one comparable type.
    bool operator<(const QTableWidgetItem& other) const override
    {
        return QVariant::compare(data(Qt::UserRole), other.data(Qt::UserRole))
            == QPartialOrdering::Less;
    }
};

// Cuts the time to the minute in the local zone. As text, 01.02. would sort before 31.01., which
// is why the table cells carry milliseconds as their key.
QString TimeText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QColor BarColour(TFVerlauf::TBar bar)
{
    // The main window's counters are green; failures red; time-outs amber; unchanged pairs,
    // which went nowhere, grey.
    switch (bar) {
    case TFVerlauf::Successes:
        return QColor(0x2e, 0x9e, 0x3e);
    case TFVerlauf::Failures:
        return QColor(0xd0, 0x30, 0x30);
    case TFVerlauf::TimeOuts:
        return QColor(0xe8, 0xa0, 0x20);
    case TFVerlauf::Unchanged:
    case TFVerlauf::BarCount:
        break;
    }
    // Reached by breaking out of the switch: grey is the colour of unchanged pairs and also the
    // result for a value that is no bar.
    return QColor(0xa8, 0xa8, 0xa8);
}

// Ties each bar to its field of the run record. A new bar needs a case here as well as in
// BarColour and BarName, or it is drawn grey, without a name and with height 0.
qint64 CountOf(const THistoryEngineRun& run, TFVerlauf::TBar bar)
{
    switch (bar) {
    case TFVerlauf::Successes:
        return run.Successes;
    case TFVerlauf::Failures:
        return run.Failures;
    case TFVerlauf::TimeOuts:
        return run.TimeOuts;
    case TFVerlauf::Unchanged:
        return run.Unchanged;
    case TFVerlauf::BarCount:
        break;
    }
    return 0;
}
} // namespace

QString TFVerlauf::BarName(TBar bar)
{
    switch (bar) {
    case Successes:
        return QStringLiteral("Erfolge");
    case Failures:
        return QStringLiteral("Fehler");
    case TimeOuts:
        return QStringLiteral("Time outs");
    case Unchanged:
        return QStringLiteral("Unverändert");
    case BarCount:
        break;
    }
    return {};
}

TFVerlauf::TFVerlauf(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FVerlauf"));
    setWindowTitle(QStringLiteral("Verlauf"));
    resize(900, 720);

    auto* layout = new QVBoxLayout(this);
    LStore = new QLabel(this);
    LStore->setObjectName(QStringLiteral("LStore"));
    LStore->setTextFormat(Qt::PlainText);
    LStore->setWordWrap(true);
    layout->addWidget(LStore);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    Charts = new QWidget(scroll);
    Charts->setObjectName(QStringLiteral("Charts"));
    m_chartGrid = new QGridLayout(Charts);
    // The grid is already set on Charts at this point; QScrollArea needs the layout in place
    // before it takes the widget, or the content would not show.
    scroll->setWidget(Charts);
    layout->addWidget(scroll, 3);

    layout->addWidget(new QLabel(QStringLiteral("Seiten:"), this));
    Sites = new QTableWidget(0, ColumnCount, this);
    Sites->setObjectName(QStringLiteral("Sites"));
    Sites->setHorizontalHeaderLabels({ QStringLiteral("Seite"),
        QStringLiteral("Zuletzt angemeldet"), QStringLiteral("Letztes Ergebnis"),
        QStringLiteral("Suchmaschine"), QStringLiteral("Zeitpunkt") });
    Sites->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Sites->setSelectionBehavior(QAbstractItemView::SelectRows);
    Sites->verticalHeader()->hide();
    Sites->horizontalHeader()->setSectionResizeMode(Site, QHeaderView::Stretch);
    Sites->setSortingEnabled(true);
    Sites->sortByColumn(Site, Qt::AscendingOrder);
    layout->addWidget(Sites, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnRefresh = new QPushButton(QStringLiteral("Aktualisieren"), this);
    BtnRefresh->setObjectName(QStringLiteral("BtnRefresh"));
    buttons->addWidget(BtnRefresh);
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    buttons->addWidget(BtnClose);
    layout->addLayout(buttons);

    connect(BtnRefresh, &QPushButton::clicked, this, &TFVerlauf::RefreshRequested);
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
}

// Both views are emptied before the store is looked at, so an unusable store leaves a message and
// no charts or rows of an earlier call. A notice replaces that message, but is put in front of the
// normal text when the store can be read.
void TFVerlauf::ShowHistory(THistoryStore& store, const QList<TVerlaufEngine>& engines,
    TListEncoding encoding, const QString& notice)
{
    // Deleting a view also takes it out of the grid and its parent, so the cells are free for the
    // new charts.
    for (QChartView* view : std::as_const(ChartViews))
        delete view;
    ChartViews.clear();
    Sites->setRowCount(0);

    if (!store.Available()) {
        // The store tells its problem once; the window says it each time it is shown.
        LStore->setText(!notice.isEmpty() ? notice
                : store.Problem() == THistoryProblem::Missing
                ? QStringLiteral("Noch kein Verlauf: %1 gibt es noch nicht; der erste Lauf legt "
                                 "ihn an.")
                      .arg(store.Path())
                : QStringLiteral("Der Verlauf %1 ist nicht lesbar.").arg(store.Path()));
        return;
    }
    QString text = QStringLiteral("Verlauf aus %1, die letzten %2 Läufe je Suchmaschine.")
                       .arg(store.Path())
                       .arg(RunsShown);
    if (!notice.isEmpty())
        text = notice + u'\n' + text;
    LStore->setText(text);

    // Two charts side by side, in the list's order.
    QList<QByteArray> prefixes;
    for (const TVerlaufEngine& engine : engines) {
        QChartView* view = EngineChart(engine, store.LastRuns(engine.Prefix, RunsShown));
        // The place follows from the number of views so far: 0 goes to row 0, column 0; 1 to row
        // 0, column 1; 2 to row 1, column 0. The view must therefore be appended only after it is
        // placed.
        m_chartGrid->addWidget(view, int(ChartViews.size()) / 2, int(ChartViews.size()) % 2);
        ChartViews << view;
        prefixes << engine.Prefix;
    }
    FillSites(store.Sites(prefixes), engines, encoding);
}

// Expects the runs newest first and returns a view that belongs to Charts. An empty list gives an
// empty chart whose title says so.
QChartView* TFVerlauf::EngineChart(
    const TVerlaufEngine& engine, const QList<THistoryEngineRun>& newestFirst)
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);

    // Oldest run on the left, as time runs.
    QList<THistoryEngineRun> runs = newestFirst;
    std::reverse(runs.begin(), runs.end());
    auto* series = new QStackedBarSeries;
    // Relies on the bar values running from 0 without gaps up to BarCount. Each set gets one value
    // per run in the order of the categories below, since bars and labels are matched by position
    // alone.
    for (int bar = 0; bar < BarCount; ++bar) {
        auto* set = new QBarSet(BarName(TBar(bar)));
        set->setColor(BarColour(TBar(bar)));
        set->setBorderColor(BarColour(TBar(bar)));
        for (const THistoryEngineRun& run : std::as_const(runs))
            set->append(qreal(CountOf(run, TBar(bar))));
        series->append(set);
    }
    chart->addSeries(series);

    QStringList categories;
    qint64 highest = 0;
    for (const THistoryEngineRun& run : std::as_const(runs)) {
        // Day and time on two lines, so that two weeks of runs fit side by side. Categories must
        // differ; two runs in one minute get a number.
        QString label = run.Started.toLocalTime().toString(QStringLiteral("dd.MM.<br>HH:mm"));
        const QString plain = label;
        // Three runs at 14:05 get the label as it is, then with (2), then with (3). The axis drops
        // a repeated category, which would shift the later labels against their bars.
        for (int n = 2; categories.contains(label); ++n)
            label = plain + QStringLiteral(" (%1)").arg(n);
        categories << label;
        // The sum is the height of the whole stack: 3 successes, 1 failure and 2 unchanged make 6.
        highest = std::max(highest, run.Successes + run.Failures + run.TimeOuts + run.Unchanged);
    }
    auto* runAxis = new QBarCategoryAxis;
    runAxis->append(categories);
    // An axis has to belong to the chart before the series can be attached to it.
    chart->addAxis(runAxis, Qt::AlignBottom);
    series->attachAxis(runAxis);
    auto* countAxis = new QValueAxis;
    countAxis->setLabelFormat(QStringLiteral("%d"));
    // Whole pairs: one tick per pair while they are few, Qt's round steps beyond.
    countAxis->setRange(0, double(std::max<qint64>(highest, 1)));
    if (highest <= 10)
        countAxis->setTickCount(int(std::max<qint64>(highest, 1)) + 1);
    else
        countAxis->applyNiceNumbers();
    chart->addAxis(countAxis, Qt::AlignLeft);
    series->attachAxis(countAxis);

    // An engine whose last run sent pairs and had no success is the one to look at. The title is
    // rich text; a name is shown as written, markup and entities included.
    QString title = engine.Name.toHtmlEscaped();
    if (runs.isEmpty()) {
        title += QStringLiteral(" – noch kein Lauf");
    } else if (runs.constLast().Sent > 0 && runs.constLast().Successes == 0) {
        title += QStringLiteral(" – kein Erfolg im letzten Lauf");
        chart->setTitleBrush(BarColour(Failures));
    }
    chart->setTitle(title);

    auto* view = new QChartView(chart, Charts);
    view->setObjectName(QStringLiteral("Chart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

void TFVerlauf::FillSites(
    const QList<THistorySite>& sites, const QList<TVerlaufEngine>& engines, TListEncoding encoding)
{
    // The first engine with the prefix wins; a prefix that is not among the engines is shown
    // itself in place of a name.
    const auto nameOf = [&engines](const QByteArray& prefix) {
        for (const TVerlaufEngine& engine : engines) {
            if (engine.Prefix == prefix)
                return engine.Name;
        }
        return QString::fromUtf8(prefix);
    };
    // Sorting would move rows while they are filled in.
    Sites->setSortingEnabled(false);
    Sites->setRowCount(int(sites.size()));
    for (int row = 0; row < int(sites.size()); ++row) {
        const THistorySite& site = sites[row];
        const QString text = AnsiToDisplay(site.Site, encoding);
        Sites->setItem(row, Site, new TSortedItem(text, text.toCaseFolded()));
        // A site without a success gets the smallest possible key, so "nie" comes before every
        // date in ascending order. Both branches give a 64-bit number, which keeps the column
        // comparable.
        Sites->setItem(row, LastAnnounced,
            new TSortedItem(
                site.LastSuccess.isValid() ? TimeText(site.LastSuccess) : QStringLiteral("nie"),
                site.LastSuccess.isValid() ? site.LastSuccess.toMSecsSinceEpoch()
                                           : std::numeric_limits<qint64>::min()));
        QString outcome = HistoryOutcomeText(site.LastOutcome, TLanguage::German);
        // A negative status means there is none to show, and the outcome stands alone.
        if (site.LastStatus >= 0)
            outcome += QStringLiteral(" (%1)").arg(site.LastStatus);
        Sites->setItem(row, LastOutcome, new TSortedItem(outcome, outcome));
        const QString engine = nameOf(site.LastEngine);
        Sites->setItem(row, LastEngine, new TSortedItem(engine, engine.toCaseFolded()));
        Sites->setItem(
            row, LastAt, new TSortedItem(TimeText(site.LastAt), site.LastAt.toMSecsSinceEpoch()));
    }
    // Switching sorting on again sorts at once by the column and direction the header shows, so
    // the user's choice outlasts a refresh.
    Sites->setSortingEnabled(true);
    Sites->resizeColumnsToContents();
}
