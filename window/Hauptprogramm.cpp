#include "Hauptprogramm.h"
#include "PairFilter.h"

#include "ProgramNames.h"
#include "RunResults.h"

#include "AnsiText.h"
#include "ChangedPages.h"
#include "Copyright.h"
#include "Counts.h"
#include "Ergebnisse.h"
#include "ErrorBox.h"
#include "FramePacer.h"
#include "Gauge.h"
#include "HistoryStore.h"
#include "PageChecks.h"
#include "RunHistory.h"
#include "SitemapSources.h"
#include "SmallDigitComp.h"
#include "SoundCues.h"
#include "SubmissionList.h"
#include "Verlauf.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <set>
#include <tuple>

namespace {

// A tooltip is no list to read: the rest are in the results window.
constexpr qsizetype MaxWarningsInToolTip = 10;

const QString ListErrorSentence = QStringLiteral(
    "INI-Datei wurde nicht gefunden oder konnte nicht korrekt eingelesen werden !");

// The status bar after sitemaps that could not all be read; which, the results window says.
QString SitemapProblemsStatus(qsizetype count)
{
    return (count == 1 ? QStringLiteral("1 Sitemap nicht gelesen")
                       : QStringLiteral("%1 Sitemaps nicht gelesen").arg(count))
        + QStringLiteral(" (Datei/Ergebnisse...)");
}

// Runs one handler so that nothing it raises reaches Qt's event loop, which cannot carry it.
template <typename Handler> void Guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const Exception& e) {
        ShowExceptionBox(e.Message());
    } catch (const std::exception& e) {
        ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    }
}

QFrame* RaisedPanel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

QLabel* TextLabel(QWidget* parent, const char* name, const QString& text, QPoint place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(place);
    label->adjustSize();
    return label;
}

TSmallDigits* Counter(QWidget* parent, const char* name, QPoint place)
{
    auto* digits = new TSmallDigits(parent);
    digits->setObjectName(QLatin1String(name));
    digits->SetShowDigits(CountDigits);
    digits->move(place);
    return digits;
}

QToolButton* SpeedButton(
    QWidget* parent, const char* name, const QString& glyph, const QString& toolTip, QPoint place)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(QIcon(glyph));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(toolTip);
    button->setGeometry(QRect(place, QSize(23, 22)));
    return button;
}

// Qt's file dialog reads its history, last folder and layout from Qt's own settings file in the
// user's home and writes them back whenever a dialog is destroyed: a record of every folder the
// program was used in, written outside its folder without the user asking. The user's settings
// are sent where no file can ever be made, so the dialog remembers for the program's life, in
// memory, and Siteherd has no other settings to lose by it.
void KeepDialogStateInMemory()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

} // namespace

QFont ProgramFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QString ExceptionBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowExceptionBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Siteherd"), ExceptionBoxText(message),
        QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    ExecModalBox(box);
}

// An ordinary top-level window, so that taskbars and Alt+Tab list it; its caption offers the close
// box alone, and its fixed size (below) keeps window managers from offering to resize or maximise
// it.
TFProgram::TFProgram(
    TSubmissionList& list, TRunState& state, const QString& startList, QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_list(list)
    , m_run(list, state, *this)
    , m_historyPath(THistoryStore::DefaultPath())
    , m_startList(startList)
{
    setObjectName(QStringLiteral("FProgram"));
    setWindowTitle(ProgramTitle());
    setWindowIcon(QIcon(QStringLiteral(":/icon")));
    setFont(ProgramFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    BuildToolBar(client);
    BuildCountersPanel(client);
    BuildOptionsPanel(client);
    BuildProgressPanel(client);
    BuildStatusBar(client);
    BuildMenu();
    BuildHiddenComponents();

    // The menu bar takes what height the font needs; the client area below it is fixed.
    setFixedSize(ClientWidth, MainMenu->sizeHint().height() + ClientHeight);
    m_pacer = std::make_unique<TFramePacer>(*this);

    Guarded([this] { FormCreate(); });
}

TFProgram::~TFProgram()
{
    if (m_previousBoxHook)
        SetModalBoxHook(*m_previousBoxHook);
    if (m_previousDialogHook)
        SetModalDialogHook(*m_previousDialogHook);
}

void TFProgram::BuildToolBar(QWidget* client)
{
    ToolBar1 = new QToolBar(client);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setGeometry(0, 0, ClientWidth, 29);

    BtnStart = SpeedButton(ToolBar1, "BtnStart", QStringLiteral(":/glyphs/start"),
        QStringLiteral("Start"), QPoint(0, 2));
    BtnStop = SpeedButton(ToolBar1, "BtnStop", QStringLiteral(":/glyphs/stop"),
        QStringLiteral("Stop"), QPoint(23, 2));
    BtnStop->setEnabled(false);

    Panel3 = new QWidget(ToolBar1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(46, 2, 20, 22);

    connect(BtnStart, &QToolButton::clicked, this, [this] { StartRunGuarded(); });
    connect(BtnStop, &QToolButton::clicked, this, [this] { Guarded([this] { BtnStopClick(); }); });
}

void TFProgram::BuildCountersPanel(QWidget* client)
{
    Panel1 = RaisedPanel(client, "Panel1", QRect(2, 29, 168, 141));

    LWebName = TextLabel(Panel1, "LWebName", QStringLiteral("..."), QPoint(8, 7));
    // An engine's name is shown as written, markup and entities included.
    LWebName->setTextFormat(Qt::PlainText);
    QFont bold = LWebName->font();
    bold.setBold(true);
    LWebName->setFont(bold);
    LWebName->adjustSize();

    Label1 = TextLabel(Panel1, "Label1", QStringLiteral("Einzutragende Seiten :"), QPoint(8, 29));
    WebSites = Counter(Panel1, "WebSites", QPoint(124, 24));
    Label2 = TextLabel(Panel1, "Label2", QStringLiteral("Eingetragene Seiten :"), QPoint(8, 53));
    WebSitesDone = Counter(Panel1, "WebSitesDone", QPoint(124, 47));
    Label3 = TextLabel(Panel1, "Label3", QStringLiteral("Timer :"), QPoint(8, 75));
    Timer = Counter(Panel1, "Timer", QPoint(124, 70));
    Label5 = TextLabel(Panel1, "Label5", QStringLiteral("Time outs :"), QPoint(8, 98));
    TimeOuts = Counter(Panel1, "TimeOuts", QPoint(124, 93));
    Label6 = TextLabel(Panel1, "Label6", QStringLiteral("Fehler :"), QPoint(8, 121));
    Fehler = Counter(Panel1, "Fehler", QPoint(124, 116));
}

void TFProgram::BuildOptionsPanel(QWidget* client)
{
    Panel4 = RaisedPanel(client, "Panel4", QRect(2, 172, 168, 44));

    Sound = new QCheckBox(QStringLiteral("Sound"), Panel4);
    Sound->setObjectName(QStringLiteral("Sound"));
    Sound->setGeometry(6, 2, 53, 22);
    Sound->setChecked(true);

    CBControlFiles = new QCheckBox(QStringLiteral("Kontroll - Dateien schreiben"), Panel4);
    CBControlFiles->setObjectName(QStringLiteral("CBControlFiles"));
    CBControlFiles->setGeometry(6, 23, 148, 17);
    // Beside the indicator 128 pixels are left, and at 11 pixels the caption needs 138.
    QFont smaller = CBControlFiles->font();
    smaller.setPixelSize(10);
    CBControlFiles->setFont(smaller);
    CBControlFiles->setChecked(false);
}

void TFProgram::BuildProgressPanel(QWidget* client)
{
    Panel2 = RaisedPanel(client, "Panel2", QRect(2, 218, 168, 41));

    Label4 = TextLabel(Panel2, "Label4", QStringLiteral("Fortschritt :"), QPoint(4, 3));

    Fortschritt = new TGauge(Panel2);
    Fortschritt->setObjectName(QStringLiteral("Fortschritt"));
    Fortschritt->setGeometry(4, 17, 160, 19);
    Fortschritt->SetBackColor(palette().color(QPalette::Button));
}

void TFProgram::BuildStatusBar(QWidget* client)
{
    StatusBar = new QStatusBar(client);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, ClientHeight - 19, ClientWidth, 19);
}

void TFProgram::BuildMenu()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Inside the window on every desktop: the window's fixed height counts it, and a global menu
    // bar would take it out.
    MainMenu->setNativeMenuBar(false);
    setMenuBar(MainMenu);

    Datei1 = MainMenu->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    // A pop-up is a window of its own and does not take over its parent's font by itself.
    Datei1->setFont(ProgramFont());
    ffnen1 = Datei1->addAction(QStringLiteral("&Öffnen..."));
    ffnen1->setObjectName(QStringLiteral("ffnen1"));
    Ergebnisse1 = Datei1->addAction(QStringLiteral("&Ergebnisse..."));
    Ergebnisse1->setObjectName(QStringLiteral("Ergebnisse1"));
    Verlauf1 = Datei1->addAction(QStringLiteral("&Verlauf..."));
    Verlauf1->setObjectName(QStringLiteral("Verlauf1"));
    NurGeaenderte1 = Datei1->addAction(QStringLiteral("Nur &Geänderte senden"));
    NurGeaenderte1->setObjectName(QStringLiteral("NurGeaenderte1"));
    NurGeaenderte1->setCheckable(true);
    Info = MainMenu->addAction(QStringLiteral("&Info"));
    Info->setObjectName(QStringLiteral("Info"));

    connect(ffnen1, &QAction::triggered, this, [this] { Guarded([this] { ffnen1Click(); }); });
    connect(Ergebnisse1, &QAction::triggered, this,
        [this] { Guarded([this] { Ergebnisse1Click(); }); });
    connect(Verlauf1, &QAction::triggered, this, [this] { Guarded([this] { Verlauf1Click(); }); });
    connect(Info, &QAction::triggered, this, [this] { Guarded([this] { InfoClick(); }); });
}

void TFProgram::BuildHiddenComponents()
{
    KeepDialogStateInMemory();
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
}

// --- Handlers ---------------------------------------------------------------------------------

void TFProgram::PlayWavSound(const QString& fileName, bool enabled, bool wait)
{
    // A program that is asked to end neither keeps the user waiting for a cue nor plays one.
    if (m_endingBySignal)
        return;
    // A waited sound holds the thread without painting: the count it follows must be on the screen
    // while it plays.
    if (enabled && wait)
        m_pacer->FlushNow();
    if (OnSoundCue)
        OnSoundCue(fileName, enabled, wait);
    if (MediaPlayer)
        MediaPlayer->PlayWavSound(fileName, enabled, wait);
}

void TFProgram::FormShow()
{
    PlayWavSound(QString::fromLatin1(SoundNames::Jingle), true, false);
}

void TFProgram::FormCreate()
{
    m_startDir = QDir::currentPath();
    MediaPlayer
        = std::make_unique<TSoundPlayer>(m_startDir, [](const QString& text) { ShowError(text); });
    if (!ReadList(QDir(m_startDir).filePath(m_startList))) {
        m_startUpFailed = true;
        return;
    }
    ShowStatus(QStringLiteral("OK"));
    ShowListWarnings();
}

void TFProgram::SetDefaultSoundFolder(const QString& folder)
{
    if (MediaPlayer)
        MediaPlayer->SetDefaultFolder(folder);
}

void TFProgram::ShowListWarnings()
{
    // Said without a box, so that the start comes up as always: in the status bar, and in full in
    // the results window.
    m_listWarnings.clear();
    m_sitemapProblems.clear();
    for (const TListWarning& warning : m_list.Warnings)
        m_listWarnings << QStringLiteral("Zeile %1: %2")
                              .arg(warning.Line)
                              .arg(ListWarningText(warning, TLanguage::German));
    if (m_resultsWindow)
        m_resultsWindow->ShowListWarnings(m_listWarnings);
    // The bar is as narrow as the window: it holds the count, its tooltip the warnings.
    const QString count = QStringLiteral("%1 Hinweis%2")
                              .arg(m_listWarnings.size())
                              .arg(m_listWarnings.size() == 1 ? QString() : QStringLiteral("e"));
    if (!m_listWarnings.isEmpty())
        ShowStatus(QStringLiteral("OK – ") + count);
    else if (m_statusShowsWarnings)
        ShowStatus(QStringLiteral("OK"));
    m_statusShowsWarnings = !m_listWarnings.isEmpty();
    StatusBar->setToolTip(m_listWarnings.isEmpty()
            ? QString()
            : count + QStringLiteral(" zur Liste (alle unter Datei/Ergebnisse...):\n")
                + m_listWarnings.mid(0, MaxWarningsInToolTip).join(u'\n')
                + (m_listWarnings.size() > MaxWarningsInToolTip ? QStringLiteral("\n...")
                                                                : QString()));
}

bool TFProgram::ReadList(const QString& path)
{
    // Whatever the read leaves in the list, the user has not seen its warnings yet, and the
    // engines and sites of the last run may no longer be the list's.
    m_listAccepted = false;
    ++m_listReads;
    if (m_resultsWindow)
        m_resultsWindow->SetRetryPossible(RetryPossible());
    QString reason;
    try {
        if (m_list.LoadIniFile(path) != TSubmissionList::ReadFailed)
            return true;
        reason = ListErrorLine(path, m_list.LastError);
    } catch (const std::exception& e) {
        // Whatever stopped the read, the list is not usable: the program must not go on as if
        // it had been read.
        reason = path + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    ShowError(ListErrorSentence + QLatin1Char('\n') + reason);
    return false;
}

void TFProgram::BtnStartClick()
{
    // A Start while a run is active is ignored by the run: nothing to ask then; nor while the
    // sitemaps of a run are read or its pages checked.
    if (m_sitemapReader || m_pageChecks)
        return;
    if (!m_run.Active()) {
        if (!MaySendList())
            return;
        // Sent again, a run's pairs are those it had: its sitemaps' pages are in the list still.
        if (!m_retrying && !ReadSitemaps())
            return;
        m_listReadOfRun = m_listReads;
        if (m_resultsWindow)
            m_resultsWindow->SetRetryPossible(RetryPossible());
        PrepareHistory();
        if (!CheckChangedPages())
            return;
        m_run.BtnStartClick();
        // The run's own texts have replaced what was said of its sitemaps before it.
        if (!m_sitemapProblems.isEmpty())
            ShowStatus(SitemapProblemsStatus(m_sitemapProblems.size()));
        // What went wrong with the history while the run recorded is said once it is over.
        if (m_recordStore) {
            if (const std::optional<THistoryNotice> notice = m_recordStore->TakeNotice())
                ShowStatus(notice->German);
        }
        return;
    }
    m_run.BtnStartClick();
}

bool TFProgram::MaySendList()
{
    if (m_listAccepted)
        return true;
    const std::vector<TListWarning> changing = WarningsThatChangeWhereRequestsGo(m_list.Warnings);
    if (changing.empty())
        return true;
    QStringList lines;
    for (const TListWarning& warning : changing)
        lines << QStringLiteral("Zeile %1: %2")
                     .arg(warning.Line)
                     .arg(ListWarningText(warning, TLanguage::German));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Hinweise zur Liste"),
        QStringLiteral("Diese Liste schickt Anfragen womöglich an die falsche Suchmaschine:\n\n")
            + lines.join(u'\n') + QStringLiteral("\n\nTrotzdem senden?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    // Whatever closes the box but "Ja" sends nothing.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    m_listAccepted = ExecModalBox(box) == QMessageBox::Yes;
    return m_listAccepted;
}

bool TFProgram::ReadSitemaps()
{
    const QStringList sources = SitemapSourcesOf(m_list, m_commandLineSitemaps);
    if (sources.isEmpty())
        return true;
    const quint64 listRead = m_listReads;
    TSitemapReader reader(sources, MaxShownCount, TLanguage::German);
    m_sitemapReader = &reader;
    const auto done = qScopeGuard([this] {
        m_sitemapReader = nullptr;
        SetButtonEnabled(TToolButton::BtnStart, true);
        SetButtonEnabled(TToolButton::BtnStop, false);
    });
    // Stop ends the reading; nothing else of the window waits for it.
    SetButtonEnabled(TToolButton::BtnStart, false);
    SetButtonEnabled(TToolButton::BtnStop, true);
    ShowStatus(QStringLiteral("Lese Sitemaps..."));
    reader.Start();
    if (!reader.Await() || reader.Abandoned()) {
        ShowStatus(QStringLiteral("Sitemaps nicht gelesen: abgebrochen"));
        return false;
    }
    // Another list read meanwhile has sitemaps of its own, read at the next Start.
    if (listRead != m_listReads) {
        ShowStatus(QStringLiteral("Nicht gesendet: eine andere Liste wurde geöffnet"));
        return false;
    }
    const TSitemapJoin join = JoinSitemapSites(m_list, reader.Walk());
    if (join.Refused) {
        ShowStatus(QStringLiteral("Nicht gesendet: zu viele Seiten"));
        ShowError(TooManySitesText(join, TLanguage::German));
        return false;
    }
    m_sitemapProblems.clear();
    for (const QString& problem : SitemapProblems(reader.Walk(), TLanguage::German))
        m_sitemapProblems << QStringLiteral("Sitemap ") + problem;
    if (m_resultsWindow)
        m_resultsWindow->ShowListWarnings(m_listWarnings + m_sitemapProblems);
    ShowStatus(m_sitemapProblems.isEmpty()
            ? QStringLiteral("%1 Seiten aus Sitemaps").arg(join.Joined)
            : SitemapProblemsStatus(m_sitemapProblems.size()));
    return true;
}

void TFProgram::BtnStopClick()
{
    if (m_sitemapReader)
        m_sitemapReader->Abandon();
    if (m_pageChecks) {
        m_pageChecks->Abort();
        return;
    }
    m_run.BtnStopClick();
}

bool TFProgram::CheckChangedPages()
{
    m_run.LeaveOutUnchanged(nullptr);
    m_changedPages.reset();
    if (!NurGeaenderte1->isChecked())
        return true;
    m_changedPages = std::make_unique<TChangedPages>(m_list, m_recordStore.get());
    const QList<TPageCheckRequest> checks = m_changedPages->Checks();
    if (!checks.isEmpty()) {
        // The pages are fetched as the batch fetches them, all before the first submission; the
        // window stays alive meanwhile, and Stop or closing it ends the checks and sends nothing.
        const quint64 listRead = m_listReads;
        TPageChecks pageChecks;
        m_pageChecks = &pageChecks;
        const auto done = qScopeGuard([this] { m_pageChecks = nullptr; });
        SetButtonEnabled(TToolButton::BtnStart, false);
        SetButtonEnabled(TToolButton::BtnStop, true);
        ShowStatus(QStringLiteral("Prüfe %1 Seiten auf Änderungen...").arg(checks.size()));
        QEventLoop loop;
        connect(&pageChecks, &TPageChecks::Finished, &loop, &QEventLoop::quit);
        pageChecks.Start(*m_changedPages, checks);
        loop.exec();
        SetButtonEnabled(TToolButton::BtnStart, true);
        SetButtonEnabled(TToolButton::BtnStop, false);
        if (pageChecks.Aborted() || m_closeRequested) {
            ShowStatus(QStringLiteral("OK"));
            m_changedPages.reset();
            return false;
        }
        // What was checked are the pages of the list before it: nothing of the new one is known.
        if (listRead != m_listReads) {
            ShowStatus(QStringLiteral("Nicht gesendet: eine andere Liste wurde geöffnet"));
            m_changedPages.reset();
            return false;
        }
    }
    m_run.LeaveOutUnchanged(m_changedPages.get());
    return true;
}

void TFProgram::InfoClick()
{
    if (m_aboutBox)
        m_aboutBox->ShowModal();
}

void TFProgram::ffnen1Click()
{
    const QString before = QDir::currentPath();
    const int result = ExecModalDialog(*OpenDialog);
    // Relative control file names land in the current directory, so no dialog may move it.
    if (QDir::currentPath() != before)
        QDir::setCurrent(before);
    if (result != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    // Sending an earlier run's pairs again is about that run's list: another list ends it after
    // the submission in flight, rather than giving it other engines or sites.
    const bool retryEnded = m_run.Active() && m_retrying;
    if (retryEnded)
        BtnStopClick();
    if (ReadList(chosen.constFirst()))
        ShowListWarnings();
    // A run goes on with the new list from its next submission: one that would send an engine's
    // sites to another goes no further unless the user says so.
    if (retryEnded)
        ShowStatus(QStringLiteral("Erneutes Senden beendet: eine andere Liste wurde geöffnet"));
    else if (m_run.Active() && !MaySendList())
        BtnStopClick();
}

void TFProgram::Ergebnisse1Click()
{
    // A window of its own, beside the main window and closed with it; during a run it follows
    // the run as it goes.
    if (!m_resultsWindow) {
        m_resultsWindow = new TFErgebnisse(m_run.Results(), this);
        m_resultsWindow->ShowListWarnings(m_listWarnings + m_sitemapProblems);
        m_resultsWindow->SetRetryPossible(RetryPossible());
        connect(m_resultsWindow, &TFErgebnisse::RetryFailedRequested, this,
            [this] { Guarded([this] { RetryFailedClick(); }); });
    }
    m_resultsWindow->show();
    m_resultsWindow->raise();
    m_resultsWindow->activateWindow();
}

void TFProgram::SetHistoryPath(const QString& path)
{
    m_historyPath = path;
    m_history.reset();
    m_run.SetHistory(nullptr);
    m_recording.reset();
    m_recordStore.reset();
}

void TFProgram::PrepareHistory()
{
    if (m_historyPath.isEmpty())
        return;
    if (!m_recordStore || !m_recordStore->Available()) {
        m_run.SetHistory(nullptr);
        m_recording.reset();
        m_recordStore = std::make_unique<THistoryStore>(m_historyPath);
        m_recording = std::make_unique<TRunHistory>(*m_recordStore, THistoryRunKind::Window);
        m_run.SetHistory(m_recording.get());
    }
    if (const std::optional<THistoryNotice> notice = m_recordStore->TakeNotice())
        ShowStatus(notice->German);
}

void TFProgram::Verlauf1Click()
{
    if (!m_historyWindow) {
        m_historyWindow = new TFVerlauf(this);
        connect(m_historyWindow, &TFVerlauf::RefreshRequested, this,
            [this] { Guarded([this] { Verlauf1Click(); }); });
    }
    // The window only reads: a history that no run has made yet is not made for it. One that
    // could not be read is looked at again: another run may have let go of it meanwhile.
    if (!m_history || !m_history->Available())
        m_history
            = std::make_unique<THistoryStore>(m_historyPath, THistoryStore::TOpen::ExistingOnly);
    QString notice;
    if (const std::optional<THistoryNotice> told = m_history->TakeNotice();
        told && told->Problem != THistoryProblem::Missing) {
        notice = told->German;
        ShowStatus(notice);
    }
    QList<TVerlaufEngine> engines;
    for (int engine = 1; engine <= m_list.EngineCount; ++engine) {
        // An engine without an address of its own is sent nothing, so it has no history; an
        // IndexNow engine's records are under its INDEXNOW= address.
        if (m_list.HasOwnAddress(engine))
            engines.append({ AnsiToDisplay(m_list.EngineNames[size_t(engine)], m_list.Encoding),
                m_list.AddressOf(engine) });
    }
    m_historyWindow->ShowHistory(*m_history, engines, m_list.Encoding, notice);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void TFProgram::RetryFailedClick()
{
    if (m_run.Active() || m_sitemapReader || m_pageChecks || !RetryPossible())
        return;
    // A pair is its engine's name and address with the site: the run sends a pair of the list
    // only where all three are still what the run shown sent.
    std::function<bool(int, int)> failed = FailedPairs(m_run.Results(), m_list);
    if (!failed || !MaySendList())
        return;
    m_run.OnlyPairs(std::move(failed));
    m_retrying = true;
    const auto done = qScopeGuard([this] { m_retrying = false; });
    StartRunGuarded();
}

// --- Window operations ------------------------------------------------------------------------

void TFProgram::ShowCount(TDigitDisplay display, int value)
{
    TSmallDigits* digits = nullptr;
    switch (display) {
    case TDigitDisplay::WebSites:
        digits = WebSites;
        break;
    case TDigitDisplay::WebSitesDone:
        digits = WebSitesDone;
        break;
    case TDigitDisplay::Timer:
        digits = Timer;
        break;
    case TDigitDisplay::TimeOuts:
        digits = TimeOuts;
        break;
    case TDigitDisplay::Fehler:
        digits = Fehler;
        break;
    }
    digits->SetDigitValue(value);
}

void TFProgram::ShowEngine(const QByteArray& name)
{
    LWebName->setText(AnsiToDisplay(name, m_list.Encoding));
    LWebName->adjustSize();
}

void TFProgram::SetProgress(TGaugeValue which, int value)
{
    switch (which) {
    case TGaugeValue::MinValue:
        Fortschritt->SetMinValue(value);
        break;
    case TGaugeValue::MaxValue:
        Fortschritt->SetMaxValue(value);
        break;
    case TGaugeValue::Progress:
        Fortschritt->SetProgress(value);
        break;
    }
}

void TFProgram::ShowStatus(const QString& text)
{
    StatusBar->showMessage(text);
}

void TFProgram::SetButtonEnabled(TToolButton button, bool enabled)
{
    (button == TToolButton::BtnStart ? BtnStart : BtnStop)->setEnabled(enabled);
}

bool TFProgram::OptionChecked(TOption option) const
{
    return (option == TOption::Sound ? Sound : CBControlFiles)->isChecked();
}

void TFProgram::PumpMessages()
{
    m_pump.Pump();
}

void TFProgram::ShowExceptionBox(const QString& message)
{
    ::ShowExceptionBox(message);
}

// --- Showing, running and closing -------------------------------------------------------------

void TFProgram::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Shown again after being minimised is no new start: no new place, no new jingle.
    if (m_shownBefore)
        return;
    m_shownBefore = true;
    CentreOnDesktop();
    // Queued, so that the window is on the screen first: a box that the jingle may bring up (a
    // missing sound file) then opens over the window rather than in its place.
    QTimer::singleShot(0, this, [this] { Guarded([this] { FormShow(); }); });
}

void TFProgram::CentreOnDesktop()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TFProgram::StartRunGuarded()
{
    // A run changes the window far more often than a screen shows frames: its paints are merged
    // to one per frame until it returns, and then whatever is left is painted at once.
    const bool pacedBefore = m_pacer->Pacing();
    m_pacer->SetPacing(true);
    // A Start clicked while a stopped run still waits for its last submission is ignored by the
    // run and returns at once; the close then waits on, for the run that is still active.
    Guarded([this] { BtnStartClick(); });
    m_pacer->SetPacing(pacedBefore);
    if (m_closeRequested)
        close();
}

void TFProgram::closeEvent(QCloseEvent* event)
{
    if (m_sitemapReader || m_pageChecks) {
        // The reading or the checks end now, and the run they were for does not begin; the
        // window closes once Start has returned.
        event->ignore();
        NoteCloseRequest();
        if (m_sitemapReader)
            m_sitemapReader->Abandon();
        if (m_pageChecks)
            m_pageChecks->Abort();
        return;
    }
    if (m_run.Active()) {
        // Ending the program now would pull the ground from under the run, whose waits would all
        // return at once. Let it finish (or be stopped); it closes the window when it returns.
        event->ignore();
        NoteCloseRequest();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    emit Closed();
}

void TFProgram::NoteCloseRequest()
{
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    // Nobody is to answer a box any more: every box or dialog that opens from now on, until the
    // run has returned and the window has gone, closes again at once.
    m_previousBoxHook = std::make_unique<TModalBoxHook>(
        SetModalBoxHook([](QMessageBox& box) { box.done(QMessageBox::Cancel); }));
    m_previousDialogHook = std::make_unique<TModalDialogHook>(
        SetModalDialogHook([](QDialog& dialog) { dialog.reject(); }));
}

void TFProgram::EndBySignal()
{
    m_endingBySignal = true;
    NoteCloseRequest();
    if (m_sitemapReader)
        m_sitemapReader->Abandon();
    if (m_pageChecks)
        m_pageChecks->Abort();
    m_run.Abandon();
    // Quitting ends every message loop at once, open boxes among them, so that control comes
    // back to the abandoned exchange, then to the run, and at last to the program's own loop,
    // which ends too.
    QCoreApplication::quit();
}
