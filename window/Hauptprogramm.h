#pragma once

// The main window and how the program's parts meet in it.
//
//   siteherd.cpp     creates the shared state (TSubmissionList, TRunState), FProgram and the hidden
//                    about box, then runs the message loop until FProgram closes.
//   TFProgram        builds the controls, reads the start-up list (FormCreate), shows what the run
//                    tells it through the window operations (TWindowOperations), and owns the run.
//   TSubmissionRun   (run/) the run in one object: the HTTP client (a blocking Get over one
//                    exchange), the request timer (TimerCounter), the single submission, the run
//                    controller and the list run that records every pair. Start and Stop call it;
//                    the client's events and the timer's ticks stay inside it, and it reaches the
//                    window only through the window operations.
//   Parsers          (list/, http/) the list reader, URL split, request and answer reading are
//                    plain functions over bytes; the exchange only feeds them.
//   MediaPlayer      (TSoundPlayer) plays the cues; ShowError shows the program's own messages.
//   TFErgebnisse     (Datei/Ergebnisse...) the results window: reads the run's records
//                    (TRunResults) on a timer while it is open, never called by the run.
//   TFVerlauf        (Datei/Verlauf...) the history window: what the history store (history/)
//                    holds of the list's engines, read when it is opened or refreshed.
//   TFramePacer      merges the window's paints to one per screen frame while a run goes on, and
//                    paints at once before a waited sound, a box or dialog, and at the run's end.
//
// Everything runs on the one GUI thread, and messages are pumped (other handlers run in between)
// only where the run asks for it: run/MessagePump.h says where, why, and on which message loop. So
// Stop, File/Open, Info and the check boxes work during a run, and handlers nest.
//
// Qt cannot carry an exception through its event loop, so every handler that a control calls is
// guarded here, and the timer's tick inside the run: an escaped exception shows the default box
// (ShowExceptionBox) and the program goes on. Exceptions from the HTTP event handlers go back to
// Get instead, which hands them to AddUrl; the client does that itself.

#include "ErrorBox.h"
#include "MessagePump.h"
#include "ProgramNames.h"
#include "SubmissionRun.h"
#include "WindowOperations.h"

#include <QFileDialog>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class TChangedPages;
class TFCopyright;
class TFErgebnisse;
class TFVerlauf;
class THistoryStore;
class TRunHistory;
class TFramePacer;
class TGauge;
class TPageChecks;
class TSitemapReader;
class TSmallDigits;
class TSoundPlayer;

// The face and size of every text in the window; condensed, so that the labels and check boxes
// fit the narrow panels at a readable size.
QFont ProgramFont();

// The message box text for an exception that escaped a handler: its message, with a full stop
// added when the last character sorts after "." (a letter, a digit or "?", but not "!").
QString ExceptionBoxText(const QString& message);

// The default box for an escaped exception: error icon, the program's title as caption.
void ShowExceptionBox(const QString& message);

class TFProgram final : public QMainWindow, public TWindowOperations {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFProgram)

public:
    static constexpr int ClientWidth = 172;
    static constexpr int ClientHeight = 278;

    // Builds the window and runs FormCreate, which reads the start-up list: startList, a name in
    // the current directory or a full path. The window is not shown here; StartUpFailed tells
    // whether it may be.
    TFProgram(TSubmissionList& list, TRunState& state, const QString& startList = DefaultListName(),
        QWidget* parent = nullptr);
    ~TFProgram() override;

    // True when the start-up list could not be read: the user has been told, and the program
    // ends without showing the window.
    bool StartUpFailed() const { return m_startUpFailed; }
    QString StartDir() const { return m_startDir; }

    // The about box that Info shows; the program creates it after this window.
    void SetAboutBox(TFCopyright* aboutBox) { m_aboutBox = aboutBox; }

    // Where a sound that the start folder lacks is taken from: the installed default sounds.
    void SetDefaultSoundFolder(const QString& folder);

    // A signal asks the program to end (SIGTERM, SIGINT, SIGHUP): the submission in flight is
    // abandoned, its control file's temporary removed, the run stops, every box closes at once and
    // no sound plays any more; the message loop ends, and with it the program.
    void EndBySignal();

    // The run that Start and Stop drive, with its client and request timer.
    TSubmissionRun& Run() { return m_run; }

    // Tests watch the sound cues here, before they reach the player.
    std::function<void(const QString& fileName, bool enabled, bool wait)> OnSoundCue;

    // Components, named as the form names them.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* BtnStart = nullptr;
    QToolButton* BtnStop = nullptr;
    QFrame* Panel1 = nullptr;
    TSmallDigits* WebSites = nullptr;
    TSmallDigits* WebSitesDone = nullptr;
    TSmallDigits* Timer = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QFrame* Panel2 = nullptr;
    TGauge* Fortschritt = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TSmallDigits* TimeOuts = nullptr;
    QLabel* Label6 = nullptr;
    TSmallDigits* Fehler = nullptr;
    std::unique_ptr<TSoundPlayer> MediaPlayer;
    QLabel* LWebName = nullptr;
    QWidget* Panel3 = nullptr;
    QMenuBar* MainMenu = nullptr;
    QAction* Info = nullptr;
    QFrame* Panel4 = nullptr;
    QCheckBox* Sound = nullptr;
    QCheckBox* CBControlFiles = nullptr;
    QStatusBar* StatusBar = nullptr;
    QFileDialog* OpenDialog = nullptr;
    QMenu* Datei1 = nullptr;
    QAction* ffnen1 = nullptr;
    QAction* Ergebnisse1 = nullptr;
    QAction* Verlauf1 = nullptr;
    // Datei/Nur Geänderte senden: a check mark; every Start while it is set leaves out the pairs
    // whose page has not changed since the engine's last success.
    QAction* NurGeaenderte1 = nullptr;

    // Handlers.
    void FormShow();
    void FormCreate();
    void BtnStartClick();
    void BtnStopClick();
    void InfoClick();
    void ffnen1Click();
    // Datei/Ergebnisse...: the results window of the current or last run, made at first use.
    void Ergebnisse1Click();
    // The results window's "Fehlgeschlagene erneut senden": a run, as Start runs one, over the
    // pairs of the last run that did not succeed, found in the list as it is now.
    void RetryFailedClick();
    // Opens the history the next run records in, where it is not open and usable yet; says once
    // in the status bar why it cannot be used.
    void PrepareHistory();
    // Before a run while "Nur Geänderte senden" is set: fetches the pages that need it and tells
    // the run which pairs to leave out. False when Stop or a close ended the checks: no run then.
    bool CheckChangedPages();
    // Whether the results window may offer the run it shows to be sent again.
    bool RetryPossible() const { return m_listReads == m_listReadOfRun; }
    TFErgebnisse* ResultsWindow() const { return m_resultsWindow; }
    // Datei/Verlauf...: the history window over the engines of the list, made at first use.
    void Verlauf1Click();
    TFVerlauf* HistoryWindow() const { return m_historyWindow; }
    // The history file the window reads; by default THistoryStore::DefaultPath().
    void SetHistoryPath(const QString& path);
    // Sitemaps named on the command line (addresses, or absolute file names) whose pages every
    // run sends besides those of the list's [SITEMAPS] section.
    void SetCommandLineSitemaps(const QStringList& sources) { m_commandLineSitemaps = sources; }

    // The window operations through which the run drives the controls.
    void ShowCount(TDigitDisplay display, int value) override;
    void ShowEngine(const QByteArray& name) override;
    void SetProgress(TGaugeValue which, int value) override;
    void ShowStatus(const QString& text) override;
    void SetButtonEnabled(TToolButton button, bool enabled) override;
    bool OptionChecked(TOption option) const override;
    void PumpMessages() override;
    void PlayWavSound(const QString& fileName, bool enabled, bool wait) override;
    void ShowExceptionBox(const QString& message) override;

signals:
    // The window has closed for good: the program ends. Emitted also while no loop runs.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolBar(QWidget* client);
    void BuildCountersPanel(QWidget* client);
    void BuildOptionsPanel(QWidget* client);
    void BuildProgressPanel(QWidget* client);
    void BuildStatusBar(QWidget* client);
    void BuildMenu();
    void BuildHiddenComponents();
    void CentreOnDesktop();

    // Reads the list at path; when that fails, tells the user what was wrong and returns false.
    bool ReadList(const QString& path);
    // Says what the list just read holds that looks unintended: a note in the status bar, the
    // lines in the results window.
    void ShowListWarnings();

    // Whether the list read last may be sent. A list whose warnings change which engine gets
    // which requests is first shown in a box, and sent only when the user answers "Ja"; the
    // answer holds until the next read.
    bool MaySendList();
    // Reads the sitemaps of the list and the command line, if any, before a run's first request,
    // and joins their pages to the list's sites; the window stays alive meanwhile, and Stop ends
    // the reading. False when the run is not to start: stopped, another list opened, or more
    // sites than a run takes (said in a box).
    bool ReadSitemaps();
    void StartRunGuarded();
    void NoteCloseRequest();

    TSubmissionList& m_list;
    TSubmissionRun m_run;
    std::unique_ptr<TFramePacer> m_pacer;
    TMessagePump m_pump;
    TFCopyright* m_aboutBox = nullptr;
    TFErgebnisse* m_resultsWindow = nullptr;
    TFVerlauf* m_historyWindow = nullptr;
    // Opened when the history window first needs it; a history that is not there yet is looked
    // for again each time.
    std::unique_ptr<THistoryStore> m_history;
    QString m_historyPath;
    // Where the runs record their pairs: the same file, opened to write when the first run
    // begins, and opened again for a run after one that could not use it.
    std::unique_ptr<THistoryStore> m_recordStore;
    std::unique_ptr<TRunHistory> m_recording;
    // What the checks before the current or last run found; the run reads it as it records.
    std::unique_ptr<TChangedPages> m_changedPages;
    TPageChecks* m_pageChecks = nullptr; // while the checks before a run go on

    QString m_startList;
    QStringList m_listWarnings; // of the list read last, "Zeile 3: ..."
    QStringList m_commandLineSitemaps;
    QStringList m_sitemapProblems; // of the last run's sitemaps, "Sitemap ...: abgelehnt: ..."
    TSitemapReader* m_sitemapReader = nullptr; // while a run's sitemaps are read
    bool m_statusShowsWarnings = false;
    bool m_listAccepted = false;
    // Counts the lists read; the run shown in the results window was of the list of read number
    // m_listReadOfRun, and only then can its pairs be sent again.
    quint64 m_listReads = 0;
    quint64 m_listReadOfRun = 0;
    // The run that is active sends the pairs of an earlier run again.
    bool m_retrying = false;
    QString m_startDir;
    bool m_startUpFailed = false;
    bool m_shownBefore = false;
    bool m_closeRequested = false;
    bool m_endingBySignal = false;
    // The hooks that were set before a close request replaced them.
    std::unique_ptr<TModalBoxHook> m_previousBoxHook;
    std::unique_ptr<TModalDialogHook> m_previousDialogHook;
};
