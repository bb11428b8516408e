#pragma once

// The history window (Datei/Verlauf...): per engine of the list its last runs as stacked bars of
// successes, failures, time-outs and unchanged pairs, so that an engine that stopped accepting
// stands out beside the others; below them every site with when it was last announced and what
// came of it last.
//
// It shows what the history store's queries give, read when it is asked to (the menu, or its own
// "Aktualisieren"), and keeps nothing of the store between.

#include "AnsiText.h"
#include "HistoryStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

class QChart;
class QChartView;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

// An engine of the list, as the window names it and the history knows it.
struct TVerlaufEngine {
    QString Name;
    QByteArray Prefix;
};

class TFVerlauf final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFVerlauf)

public:
    // Runs per engine: about two weeks of nightly runs, enough to see when an engine stopped
    // taking announcements, few enough that each bar stays readable.
    static constexpr int RunsShown = 14;

    // The sets of every engine's bars, in their order of stacking.
    enum TBar { Successes, Failures, TimeOuts, Unchanged, BarCount };
    static QString BarName(TBar bar);

    // The table's columns.
    enum TColumn { Site, LastAnnounced, LastOutcome, LastEngine, LastAt, ColumnCount };

    explicit TFVerlauf(QWidget* parent = nullptr);

    // Shows what store holds of engines (of the list read last, whose texts are in encoding):
    // their last runs and the sites announced to them. A store that is not available shows why;
    // notice, when there is one, is what the store had to say on opening.
    void ShowHistory(THistoryStore& store, const QList<TVerlaufEngine>& engines,
        TListEncoding encoding, const QString& notice = {});

    // Components.
    QLabel* LStore = nullptr; // where the history lies, or why there is none to show
    QWidget* Charts = nullptr;
    QTableWidget* Sites = nullptr;
    QPushButton* BtnRefresh = nullptr;
    QPushButton* BtnClose = nullptr;
    // One chart per engine shown, in the list's order.
    QList<QChartView*> ChartViews;

signals:
    // "Aktualisieren": the user asks to read the history again.
    void RefreshRequested();

private:
    QChartView* EngineChart(const TVerlaufEngine& engine, const QList<THistoryEngineRun>& runs);
    void FillSites(const QList<THistorySite>& sites, const QList<TVerlaufEngine>& engines,
        TListEncoding encoding);

    QGridLayout* m_chartGrid = nullptr;
};
