#pragma once

// The results window: what became of every submission of the current or last run, as a table that
// sorts by any column and filters by outcome and engine, a summary line per engine and the run's
// totals, and "Speichern unter..." for the CSV.
//
// The table reads the run's records (TRunResults, owned by the run) where they lie; nothing is
// copied per record. It does not listen to the run: while the window is visible a timer looks four
// times a second for records that came since, and hands them to the view as one insertion. A run
// with the window closed therefore costs nothing here, and an open window costs the same per tick
// however fast the submissions go.

#include "ExchangeOutcome.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWidget>

#include <optional>

class QComboBox;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;
class TRunResults;

// The records as a table, one row per submission in the order they were made.
class TResultsModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TResultsModel)

public:
    // What a reader looks for first comes first; the long URLs close the row.
    enum TColumn {
        Engine,
        Site,
        Outcome,
        Cause,
        Status,
        Reason,
        Milliseconds,
        Bytes,
        FirstUrl,
        LastUrl,
        ControlFile,
        ColumnCount
    };

    explicit TResultsModel(const TRunResults& results, QObject* parent = nullptr);

    const TRunResults& Results() const { return m_results; }

    // Takes in what the run has added since the last call: new rows, or a new run.
    void Refresh();
    // Whether the rows shown are the records' own. A new run empties the records at once, while
    // the rows shown stay until the next Refresh: until then nothing may read a record by them.
    bool Current() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TRunResults& m_results;
    quint64 m_runNumber = 0;
    int m_rows = 0;
};

// What the Ergebnis filter lets through: every record, those of one outcome, or every one that did
// not succeed (failures, time-outs and skipped pairs together: what "Fehlgeschlagene erneut
// senden" sends again).
enum class TOutcomeFilter { All, Success, Failure, TimeOut, Skipped, Unchanged, NotSucceeded };

bool Admits(TOutcomeFilter filter, TOutcome outcome);

// Sorts the records by the typed values of a column (numbers as numbers, a missing status first)
// and lets through those of one outcome filter and one engine.
class TResultsFilter final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TResultsFilter)

public:
    explicit TResultsFilter(TResultsModel& model, QObject* parent = nullptr);

    // No value: every engine.
    void SetOutcome(TOutcomeFilter outcome);
    void SetEngine(std::optional<int> engine);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const TResultsModel& m_model;
    const TRunResults& m_results;
    TOutcomeFilter m_outcome = TOutcomeFilter::All;
    std::optional<int> m_engine;
};

// One line per engine with its successes, failures and time-outs, and the totals as the last line.
class TEngineSummaryModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEngineSummaryModel)

public:
    enum TColumn { Engine, Done, Failed, TimedOut, Skipped, Unchanged, Total, ColumnCount };

    explicit TEngineSummaryModel(const TRunResults& results, QObject* parent = nullptr);

    // Takes in new engines and the tallies as they are now.
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TRunResults& m_results;
    quint64 m_runNumber = 0;
    int m_engines = 0;
};

class TFErgebnisse final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFErgebnisse)

public:
    // How often an open window takes in new records during a run.
    static constexpr int RefreshMs = 250;

    explicit TFErgebnisse(const TRunResults& results, QWidget* parent = nullptr);

    // Components.
    QLabel* LRun = nullptr;
    // What the list that was read last says that will most likely not do what its writer meant,
    // under a line that counts it; both hidden while there is nothing to say. The warnings scroll
    // in a box a few lines high, however many there are.
    QLabel* LWarnings = nullptr;
    QPlainTextEdit* MWarnings = nullptr;
    QComboBox* CBOutcome = nullptr;
    QComboBox* CBEngine = nullptr;
    QTableView* Table = nullptr;
    QTableView* Summary = nullptr;
    QPushButton* BtnRetry = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnClose = nullptr;
    QFileDialog* SaveDialog = nullptr;

    TResultsModel& Model() { return m_model; }
    TResultsFilter& Filter() { return m_filter; }
    TEngineSummaryModel& SummaryModel() { return m_summary; }

    // Takes in what the run has added: rows, engines, tallies, the run's line.
    void Refresh();
    // The warnings of the list read last, one line each ("Zeile 3: ..."); none hides them. Called
    // once for each list read.
    void ShowListWarnings(const QStringList& lines);

    // Whether the run shown can be sent again: not once another list has been read, whose engines
    // and sites are no longer that run's.
    void SetRetryPossible(bool possible);

    // The lines the warnings box shows at most before it scrolls.
    static constexpr int WarningLinesShown = 6;
    // "Speichern unter...": asks for a file and writes every record of the run to it as CSV.
    void BtnSaveClick();

    // The line above the table: which run of which list, begun when, how far, and its totals.
    static QString RunLine(const TRunResults& results);

    // The size the window opens at on a screen with this much room: wide enough for every column
    // at its usual width where the screen allows, and as tall as is useful.
    QSize OpeningSize(const QSize& available) const;
    static constexpr int MaxOpeningHeight = 800;

signals:
    // "Fehlgeschlagene erneut senden": the user asks for a run over the pairs of the run shown
    // that did not succeed. Offered when that run has ended and has such pairs, and its list is
    // still the one read last.
    void RetryFailedRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildFilters(QVBoxLayout& layout);
    void BuildTables(QVBoxLayout& layout);
    void BuildButtons(QVBoxLayout& layout);
    // The width a column needs for what it usually shows.
    int UsualWidth(int column) const;
    void FilterChanged();

    const TRunResults& m_results;
    TResultsModel m_model;
    TResultsFilter m_filter;
    TEngineSummaryModel m_summary;
    QTimer m_refreshTimer;
    quint64 m_runNumber = 0;
    bool m_retryPossible = true;
    int m_enginesListed = 0;
};
