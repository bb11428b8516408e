#include "Ergebnisse.h"

#include "AnsiText.h"
#include "ErrorBox.h"
#include "ReportFile.h"
#include "ResultsCsv.h"
#include "RunResults.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The two forms "Speichern unter..." offers: the comma CSV of RFC 4180, and the one a spreadsheet
// in a German locale opens in columns.
const QString CommaCsvFilter = QStringLiteral("CSV-Dateien (*.csv)");
const QString SpreadsheetCsvFilter
    = QStringLiteral("CSV für Tabellenkalkulation (Semikolon, UTF-8 mit BOM) (*.csv)");

int RowsOf(qint64 count)
{
    return static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

// Counts read as the German window writes them: 1.234.567.
QString Number(qint64 value)
{
    return QLocale(QLocale::German).toString(value);
}

// Measures stay plain: "1008" ms, where "1.008" would read as a decimal to many.
QString Plain(qint64 value)
{
    return QString::number(value);
}

template <typename T> int Compare(const T& left, const T& right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

} // namespace

// --- The records ------------------------------------------------------------------------------

TResultsModel::TResultsModel(const TRunResults& results, QObject* parent)
    : QAbstractTableModel(parent)
    , m_results(results)
{
    m_runNumber = m_results.RunNumber();
    m_rows = RowsOf(m_results.Count());
}

void TResultsModel::Refresh()
{
    if (m_results.RunNumber() != m_runNumber) {
        beginResetModel();
        m_runNumber = m_results.RunNumber();
        m_rows = RowsOf(m_results.Count());
        endResetModel();
        return;
    }
    const int rows = RowsOf(m_results.Count());
    if (rows == m_rows)
        return;
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

bool TResultsModel::Current() const
{
    return m_results.RunNumber() == m_runNumber;
}

int TResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const
{
    // A new run empties the records at once, while the rows shown stay until the next refresh:
    // a paint in between must not reach for records that are gone.
    if (!index.isValid() || index.row() >= m_rows || !Current())
        return {};
    const qint64 row = index.row();
    if (role == Qt::TextAlignmentRole) {
        const bool number
            = index.column() == Status || index.column() == Milliseconds || index.column() == Bytes;
        return int(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Engine:
        return m_results.EngineDisplayName(m_results.EngineOf(row));
    case Site:
        return AnsiToDisplay(m_results.SiteOf(row), m_results.EncodingOf(row));
    case FirstUrl:
        return AnsiToDisplay(m_results.At(row).FirstUrl, m_results.EncodingOf(row));
    case LastUrl:
        return AnsiToDisplay(m_results.At(row).LastUrl, m_results.EncodingOf(row));
    case Outcome:
        return OutcomeText(m_results.OutcomeOf(row), TLanguage::German);
    case Cause:
        return CauseText(CauseOf(m_results.EndOf(row)), TLanguage::German);
    case ControlFile:
        return QFile::decodeName(m_results.At(row).ControlFile);
    case Status: {
        const int status = m_results.StatusOf(row);
        return status < 0 ? QString() : QString::number(status);
    }
    case Reason:
        return m_results.ReasonOf(row, TLanguage::German);
    case Milliseconds:
        return Plain(m_results.MillisecondsOf(row));
    case Bytes:
        return Plain(m_results.BytesOf(row));
    }
    return {};
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Engine:
        return QStringLiteral("Suchmaschine");
    case Site:
        return QStringLiteral("Seite");
    case FirstUrl:
        return QStringLiteral("URL");
    case LastUrl:
        return QStringLiteral("Letzte URL");
    case Outcome:
        return QStringLiteral("Ergebnis");
    case Cause:
        return QStringLiteral("Ursache");
    case ControlFile:
        return QStringLiteral("Kontrolldatei");
    case Status:
        return QStringLiteral("Status");
    case Reason:
        return QStringLiteral("Grund");
    case Milliseconds:
        return QStringLiteral("Zeit (ms)");
    case Bytes:
        return QStringLiteral("Bytes");
    }
    return {};
}

// --- Sorting and filtering --------------------------------------------------------------------

TResultsFilter::TResultsFilter(TResultsModel& model, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_model(model)
    , m_results(model.Results())
{
    setSourceModel(&model);
    // New rows of a running run take their sorted places as they come.
    setDynamicSortFilter(true);
}

bool Admits(TOutcomeFilter filter, TOutcome outcome)
{
    switch (filter) {
    case TOutcomeFilter::All:
        return true;
    case TOutcomeFilter::Success:
        return outcome == TOutcome::Success;
    case TOutcomeFilter::Failure:
        return outcome == TOutcome::Failure;
    case TOutcomeFilter::TimeOut:
        return outcome == TOutcome::TimeOut;
    case TOutcomeFilter::Skipped:
        return outcome == TOutcome::Skipped;
    case TOutcomeFilter::Unchanged:
        return outcome == TOutcome::Unchanged;
    case TOutcomeFilter::NotSucceeded:
        // What a retry sends: an unchanged page is no failure.
        return outcome != TOutcome::Success && outcome != TOutcome::Unchanged;
    }
    return true;
}

void TResultsFilter::SetOutcome(TOutcomeFilter outcome)
{
    m_outcome = outcome;
    invalidateFilter();
}

void TResultsFilter::SetEngine(std::optional<int> engine)
{
    m_engine = engine;
    invalidateFilter();
}

bool TResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // Rows of a run that is gone are let through unread; the next refresh replaces them.
    if (!m_model.Current())
        return true;
    if (!Admits(m_outcome, m_results.OutcomeOf(sourceRow)))
        return false;
    return !m_engine || m_results.EngineOf(sourceRow) == *m_engine;
}

bool TResultsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The records' own values, not their display texts: no text is built for a comparison of
    // numbers, and 10 sorts after 9.
    const qint64 l = left.row();
    const qint64 r = right.row();
    if (!m_model.Current())
        return l < r;
    int order = 0;
    switch (left.column()) {
    case TResultsModel::Engine:
        order = Compare(m_results.EngineName(m_results.EngineOf(l)),
            m_results.EngineName(m_results.EngineOf(r)));
        break;
    case TResultsModel::Site:
        order = Compare(m_results.SiteOf(l), m_results.SiteOf(r));
        break;
    case TResultsModel::FirstUrl:
        order = Compare(m_results.At(l).FirstUrl, m_results.At(r).FirstUrl);
        break;
    case TResultsModel::LastUrl:
        order = Compare(m_results.At(l).LastUrl, m_results.At(r).LastUrl);
        break;
    case TResultsModel::Outcome:
        order = Compare(m_results.OutcomeOf(l), m_results.OutcomeOf(r));
        break;
    case TResultsModel::Cause:
        order = Compare(CauseOf(m_results.EndOf(l)), CauseOf(m_results.EndOf(r)));
        break;
    case TResultsModel::ControlFile:
        order = Compare(m_results.At(l).ControlFile, m_results.At(r).ControlFile);
        break;
    case TResultsModel::Status:
        order = Compare(m_results.StatusOf(l), m_results.StatusOf(r));
        break;
    case TResultsModel::Reason:
        order = Compare(
            m_results.ReasonOf(l, TLanguage::German), m_results.ReasonOf(r, TLanguage::German));
        break;
    case TResultsModel::Milliseconds:
        order = Compare(m_results.MillisecondsOf(l), m_results.MillisecondsOf(r));
        break;
    case TResultsModel::Bytes:
        order = Compare(m_results.BytesOf(l), m_results.BytesOf(r));
        break;
    }
    // Equal values keep the order of the run.
    return order != 0 ? order < 0 : l < r;
}

// --- The summary ------------------------------------------------------------------------------

TEngineSummaryModel::TEngineSummaryModel(const TRunResults& results, QObject* parent)
    : QAbstractTableModel(parent)
    , m_results(results)
{
    m_runNumber = m_results.RunNumber();
    m_engines = m_results.EngineCount();
}

void TEngineSummaryModel::Refresh()
{
    if (m_results.RunNumber() != m_runNumber) {
        beginResetModel();
        m_runNumber = m_results.RunNumber();
        m_engines = m_results.EngineCount();
        endResetModel();
        return;
    }
    if (m_results.EngineCount() != m_engines) {
        // New engines go in before the totals line.
        beginInsertRows({}, m_engines, m_results.EngineCount() - 1);
        m_engines = m_results.EngineCount();
        endInsertRows();
    }
    // Every tally may have moved; the lines are few.
    emit dataChanged(index(0, Done), index(rowCount() - 1, Total), { Qt::DisplayRole });
}

int TEngineSummaryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_engines + 1;
}

int TEngineSummaryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TEngineSummaryModel::data(const QModelIndex& index, int role) const
{
    // As for the records: the engines of a run that has given way to a new one are gone.
    if (!index.isValid() || m_results.RunNumber() != m_runNumber)
        return {};
    const bool totals = index.row() == m_engines;
    if (role == Qt::FontRole && totals) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::TextAlignmentRole && index.column() != Engine)
        return int(Qt::AlignVCenter | Qt::AlignRight);
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == Engine)
        return totals ? QStringLiteral("Gesamt") : m_results.EngineDisplayName(index.row());
    const TRunResults::TTally& tally
        = totals ? m_results.Totals() : m_results.EngineTally(index.row());
    switch (index.column()) {
    case Done:
        return Number(tally.Done);
    case Failed:
        return Number(tally.Failed);
    case TimedOut:
        return Number(tally.TimedOut);
    case Skipped:
        return Number(tally.Skipped);
    case Unchanged:
        return Number(tally.Unchanged);
    case Total:
        return Number(tally.Total());
    }
    return {};
}

QVariant TEngineSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Engine:
        return QStringLiteral("Suchmaschine");
    case Done:
        return QStringLiteral("Eingetragen");
    case Failed:
        return QStringLiteral("Fehler");
    case TimedOut:
        return QStringLiteral("Time outs");
    case Skipped:
        return QStringLiteral("Übergangen");
    case Unchanged:
        return QStringLiteral("Unverändert");
    case Total:
        return QStringLiteral("Zusammen");
    }
    return {};
}

// --- The window -------------------------------------------------------------------------------

TFErgebnisse::TFErgebnisse(const TRunResults& results, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_results(results)
    , m_model(results)
    , m_filter(m_model)
    , m_summary(results)
{
    setObjectName(QStringLiteral("FErgebnisse"));
    setWindowTitle(QStringLiteral("Ergebnisse"));

    auto* layout = new QVBoxLayout(this);
    LRun = new QLabel(this);
    LRun->setObjectName(QStringLiteral("LRun"));
    layout->addWidget(LRun);
    LWarnings = new QLabel(this);
    LWarnings->setObjectName(QStringLiteral("LWarnings"));
    LWarnings->setTextFormat(Qt::PlainText);
    LWarnings->hide();
    layout->addWidget(LWarnings);
    // A plain text box lays out only the lines it shows: a list of 100 000 warnings costs its text
    // and no more, and the box keeps its few lines' height, so the table and the buttons stay on
    // the screen.
    MWarnings = new QPlainTextEdit(this);
    MWarnings->setObjectName(QStringLiteral("MWarnings"));
    MWarnings->setReadOnly(true);
    MWarnings->setFrameShape(QFrame::NoFrame);
    MWarnings->setBackgroundVisible(false);
    MWarnings->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    MWarnings->hide();
    layout->addWidget(MWarnings);
    BuildFilters(*layout);
    BuildTables(*layout);
    BuildButtons(*layout);

    m_refreshTimer.setInterval(RefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TFErgebnisse::Refresh);
    Refresh();

    // As large as the columns want, where the screen has room; centred on it.
    const QScreen* screen
        = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        resize(OpeningSize(available.size()));
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
}

int TFErgebnisse::UsualWidth(int column) const
{
    // What a column shows in most runs: its header, every word it can hold, and names, sites and
    // addresses of common length; longer ones are cut in the middle, whole in the tooltip.
    QStringList texts { m_model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() };
    switch (column) {
    case TResultsModel::Engine:
        texts << QStringLiteral("Suchmaschine Nord");
        break;
    case TResultsModel::Site:
        texts << QStringLiteral("https://www.my-shop.example/");
        break;
    case TResultsModel::Outcome:
        for (const TOutcome outcome : { TOutcome::Success, TOutcome::Failure, TOutcome::TimeOut,
                 TOutcome::Skipped, TOutcome::Unchanged })
            texts << OutcomeText(outcome, TLanguage::German);
        break;
    case TResultsModel::Cause:
        for (int cause = 0; cause <= int(LastCause); ++cause)
            texts << CauseText(TCause(cause), TLanguage::German);
        break;
    case TResultsModel::Status:
        texts << QStringLiteral("404");
        break;
    case TResultsModel::Reason:
        texts << QStringLiteral("HTTP 429 Too Many Requests")
              << QStringLiteral("Keine Namensauflösung nach 6 s");
        break;
    case TResultsModel::Milliseconds:
        texts << QStringLiteral("60000");
        break;
    case TResultsModel::Bytes:
        texts << QStringLiteral("1048576");
        break;
    case TResultsModel::FirstUrl:
    case TResultsModel::LastUrl:
        texts << QStringLiteral("https://engine.example/add?url=www.my-shop.example/");
        break;
    case TResultsModel::ControlFile:
        texts << QStringLiteral("Suchmaschine Nord_index.html");
        break;
    }
    const QFontMetrics cells(Table->font());
    const QFontMetrics header(Table->horizontalHeader()->font());
    int width = header.horizontalAdvance(texts.constFirst());
    for (const QString& text : texts)
        width = std::max(width, cells.horizontalAdvance(text));
    // The cell's margins, as the view's delegate leaves them, and a little air.
    return width
        + 2 * (Table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Table) + 1)
        + cells.averageCharWidth();
}

QSize TFErgebnisse::OpeningSize(const QSize& available) const
{
    int columns = 0;
    for (int column = 0; column < TResultsModel::ColumnCount; ++column)
        columns += Table->columnWidth(column);
    const QMargins margins = layout()->contentsMargins();
    const int wanted = columns + 2 * Table->frameWidth()
        + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + margins.left()
        + margins.right();
    // Room is left for the window's frame and the desktop's panels.
    return { std::min(wanted, available.width() * 95 / 100),
        std::min(MaxOpeningHeight, available.height() * 85 / 100) };
}

void TFErgebnisse::BuildFilters(QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Ergebnis:"), this));
    CBOutcome = new QComboBox(this);
    CBOutcome->setObjectName(QStringLiteral("CBOutcome"));
    CBOutcome->addItem(QStringLiteral("Alle"), int(TOutcomeFilter::All));
    CBOutcome->addItem(
        OutcomeText(TOutcome::Success, TLanguage::German), int(TOutcomeFilter::Success));
    CBOutcome->addItem(
        OutcomeText(TOutcome::Failure, TLanguage::German), int(TOutcomeFilter::Failure));
    CBOutcome->addItem(
        OutcomeText(TOutcome::TimeOut, TLanguage::German), int(TOutcomeFilter::TimeOut));
    CBOutcome->addItem(
        OutcomeText(TOutcome::Skipped, TLanguage::German), int(TOutcomeFilter::Skipped));
    CBOutcome->addItem(
        OutcomeText(TOutcome::Unchanged, TLanguage::German), int(TOutcomeFilter::Unchanged));
    CBOutcome->addItem(QStringLiteral("Nicht erfolgreich"), int(TOutcomeFilter::NotSucceeded));
    row->addWidget(CBOutcome);

    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("Suchmaschine:"), this));
    CBEngine = new QComboBox(this);
    CBEngine->setObjectName(QStringLiteral("CBEngine"));
    CBEngine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CBEngine->addItem(QStringLiteral("Alle"));
    row->addWidget(CBEngine);
    row->addStretch();
    layout.addLayout(row);

    connect(CBOutcome, &QComboBox::currentIndexChanged, this, &TFErgebnisse::FilterChanged);
    connect(CBEngine, &QComboBox::currentIndexChanged, this, &TFErgebnisse::FilterChanged);
}

void TFErgebnisse::BuildTables(QVBoxLayout& layout)
{
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setModel(&m_filter);
    Table->setSortingEnabled(true);
    // Unsorted until the user asks: the rows stand in the order of the run.
    Table->sortByColumn(-1, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setWordWrap(false);
    // Long sites and URLs of one engine differ in their middle or end, seldom at the start: cut in
    // the middle, rows stay told apart; the whole text is in the tooltip.
    Table->setTextElideMode(Qt::ElideMiddle);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < TResultsModel::ColumnCount; ++column)
        Table->setColumnWidth(column, UsualWidth(column));

    Summary = new QTableView(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setModel(&m_summary);
    Summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Summary->setSelectionMode(QAbstractItemView::NoSelection);
    Summary->verticalHeader()->hide();
    Summary->verticalHeader()->setDefaultSectionSize(Summary->fontMetrics().height() + 6);
    Summary->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Summary->setMaximumHeight(6 * (Summary->fontMetrics().height() + 6));

    layout.addWidget(Table, 1);
    layout.addWidget(new QLabel(QStringLiteral("Je Suchmaschine:"), this));
    layout.addWidget(Summary);
}

void TFErgebnisse::BuildButtons(QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    BtnRetry = new QPushButton(QStringLiteral("Fehlgeschlagene erneut senden"), this);
    BtnRetry->setObjectName(QStringLiteral("BtnRetry"));
    BtnRetry->setEnabled(false);
    row->addWidget(BtnRetry);
    row->addStretch();
    BtnSave = new QPushButton(QStringLiteral("Speichern unter..."), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    row->addWidget(BtnSave);
    row->addWidget(BtnClose);
    layout.addLayout(row);

    SaveDialog = new QFileDialog(this, QStringLiteral("Ergebnisse speichern"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters(
        { CommaCsvFilter, SpreadsheetCsvFilter, QStringLiteral("Alle Dateien (*)") });
    SaveDialog->setDefaultSuffix(QStringLiteral("csv"));
    // The start folder, where the list and the control files are; later the last folder used.
    SaveDialog->setDirectory(QDir::currentPath());
    SaveDialog->selectFile(QStringLiteral("Ergebnisse.csv"));

    connect(BtnSave, &QPushButton::clicked, this, &TFErgebnisse::BtnSaveClick);
    connect(BtnRetry, &QPushButton::clicked, this, &TFErgebnisse::RetryFailedRequested);
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
}

void TFErgebnisse::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
    m_refreshTimer.start();
}

void TFErgebnisse::hideEvent(QHideEvent* event)
{
    // Hidden, the window takes no part in a run at all.
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void TFErgebnisse::Refresh()
{
    // The table takes in a new run before the filters change: a filter looks at every row it
    // holds, and those must be the new run's.
    m_model.Refresh();
    if (m_results.RunNumber() != m_runNumber) {
        // A new run: its engines are not the last run's.
        m_runNumber = m_results.RunNumber();
        m_enginesListed = 0;
        const QSignalBlocker quiet(CBEngine);
        CBEngine->setCurrentIndex(0);
        while (CBEngine->count() > 1)
            CBEngine->removeItem(CBEngine->count() - 1);
        m_filter.SetEngine(std::nullopt);
    }
    for (; m_enginesListed < m_results.EngineCount(); ++m_enginesListed)
        CBEngine->addItem(m_results.EngineDisplayName(m_enginesListed), m_enginesListed);
    m_summary.Refresh();
    LRun->setText(RunLine(m_results));
    BtnRetry->setEnabled(
        m_retryPossible && !m_results.Running() && m_results.Totals().Done < m_results.Count());
    BtnRetry->setToolTip(m_retryPossible
            ? QString()
            : QStringLiteral("Seit diesem Lauf wurde eine andere Liste geöffnet."));
}

void TFErgebnisse::SetRetryPossible(bool possible)
{
    m_retryPossible = possible;
    Refresh();
}

void TFErgebnisse::FilterChanged()
{
    m_filter.SetOutcome(static_cast<TOutcomeFilter>(CBOutcome->currentData().toInt()));
    const QVariant engine = CBEngine->currentData();
    m_filter.SetEngine(engine.isValid() ? std::optional<int>(engine.toInt()) : std::nullopt);
}

QString TFErgebnisse::RunLine(const TRunResults& results)
{
    if (results.RunNumber() == 0)
        return QStringLiteral("Noch kein Lauf.");
    const TRunResults::TTally& totals = results.Totals();
    QString run
        = results.Running() ? QStringLiteral("Laufender Lauf") : QStringLiteral("Letzter Lauf");
    if (!results.ListPath().isEmpty())
        run += u' ' + QFileInfo(results.ListPath()).fileName();
    if (results.Started().isValid())
        run += QStringLiteral(", begonnen ")
            + QLocale(QLocale::German)
                  .toString(results.Started(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QString line
        = QStringLiteral("%1: %2 von %3 Übermittlungen – %4 eingetragen, %5 Fehler, %6 Time outs")
              .arg(run, Number(results.Count()), Number(results.PlannedPairs()),
                  Number(totals.Done), Number(totals.Failed), Number(totals.TimedOut));
    if (totals.Skipped > 0)
        line += QStringLiteral(", %1 übergangen").arg(Number(totals.Skipped));
    if (totals.Unchanged > 0)
        line += QStringLiteral(", %1 unverändert").arg(Number(totals.Unchanged));
    return line;
}

void TFErgebnisse::ShowListWarnings(const QStringList& lines)
{
    LWarnings->setText(QStringLiteral("Hinweise zur Liste (%1):").arg(Number(lines.size())));
    MWarnings->setPlainText(lines.join(u'\n'));
    // As high as the lines it has, up to a few; the rest scroll.
    const int shown = std::clamp(
        int(std::min<qsizetype>(lines.size(), WarningLinesShown)), 1, WarningLinesShown);
    const QMargins margins = MWarnings->contentsMargins();
    MWarnings->setFixedHeight(MWarnings->fontMetrics().lineSpacing() * shown
        + int(2 * MWarnings->document()->documentMargin()) + margins.top() + margins.bottom());
    LWarnings->setVisible(!lines.isEmpty());
    MWarnings->setVisible(!lines.isEmpty());
}

void TFErgebnisse::BtnSaveClick()
{
    const QString before = QDir::currentPath();
    const int answer = ExecModalDialog(*SaveDialog);
    // Control files of a running run land in the current directory: no dialog may move it.
    if (QDir::currentPath() != before)
        QDir::setCurrent(before);
    if (answer != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString path = SaveDialog->selectedFiles().constFirst();

    // As the batch run writes its report (ReportFile.h): a file is written beside its name and put
    // in its place at the end, so a failed save leaves the old file as it was; a FIFO or a device
    // is written in place.
    const TCsvForm form = SaveDialog->selectedNameFilter() == SpreadsheetCsvFilter
        ? TCsvForm::Spreadsheet
        : TCsvForm::Comma;
    const QString error = SaveResultsReport(m_results, path, TLanguage::German, form);
    if (!error.isEmpty())
        ShowError(QStringLiteral("Die Ergebnisse konnten nicht gespeichert werden: ") + error);
}
