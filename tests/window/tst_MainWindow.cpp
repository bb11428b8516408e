#include "Copyright.h"
#include "Ergebnisse.h"
#include "ErrorBox.h"
#include "FramePacer.h"
#include "Gauge.h"
#include "GermanTexts.h"
#include "GzipData.h"
#include "Hauptprogramm.h"
#include "HistoryStore.h"
#include "Nginx.h"
#include "RunState.h"
#include "ScratchDirectory.h"
#include "ScreenPixels.h"
#include "ScriptedPeer.h"
#include "SiteherdResources.h"
#include "SitemapDocuments.h"
#include "SmallDigitComp.h"
#include "SubmissionList.h"
#include "TestWav.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

const QString ListError = QStringLiteral(
    "INI-Datei wurde nicht gefunden oder konnte nicht korrekt eingelesen werden !");

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The program's start directory: a fresh temporary directory made current for one test, holding
// the four sounds and, if given, the start-up list. The previous directory comes back at the end.
class TStartDir final {
public:
    explicit TStartDir(const QByteArray& list = {})
    {
        for (const char* name : { "jipie.wav", "jip.wav", "ohoh.wav", "Timeout.wav" })
            WriteFile(Path(QLatin1String(name)), SilentWav(10));
        if (!list.isNull())
            WriteFile(Path(QStringLiteral("SITEHERD.INI")), list);
    }
    QString Path(const QString& name) const { return m_dir.FilePath(name); }
    QString Dir() const { return QDir(m_dir.Path()).canonicalPath(); }

private:
    TScratchDirectory m_dir;
};

// Answers every modal box and dialog of the program and remembers what it showed. Dialogs are
// cancelled unless the test answers them itself.
struct TShownBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon;
};

class TBoxAnswerer final {
public:
    TBoxAnswerer()
    {
        m_previous = SetModalBoxHook([this](QMessageBox& box) {
            Boxes.append({ box.windowTitle(), box.text(), box.icon() });
            if (OnBox)
                OnBox();
            if (QAbstractButton* button = Press ? box.button(*Press) : nullptr)
                button->click();
            else
                box.done(QMessageBox::Ok);
        });
        m_previousDialog = SetModalDialogHook([this](QDialog& dialog) {
            Dialogs.append(dialog.metaObject()->className());
            if (OnDialog)
                OnDialog(dialog);
            else
                dialog.reject();
        });
    }
    ~TBoxAnswerer()
    {
        SetModalBoxHook(m_previous);
        SetModalDialogHook(m_previousDialog);
    }
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    // The file dialog, once it opens, chooses path.
    void ChooseFile(const QString& path)
    {
        OnDialog = [path](QDialog& shown) {
            auto& dialog = static_cast<QFileDialog&>(shown);
            dialog.setDirectory(QFileInfo(path).absolutePath());
            dialog.selectFile(QFileInfo(path).fileName());
            shown.accept();
        };
    }

    QList<TShownBox> Boxes;
    QStringList Dialogs;
    std::function<void()> OnBox;
    // The button pressed in a box that has it; the others are closed with OK.
    std::optional<QMessageBox::StandardButton> Press;
    std::function<void(QDialog&)> OnDialog;

private:
    TModalBoxHook m_previous;
    TModalDialogHook m_previousDialog;
};

QByteArray GoodList(const QByteArray& engines = "[Alpha]\r\nURL=127.0.0.1:1/add?url=\r\n")
{
    return "#test list\r\n" + engines + "[SITES]\r\nshop.example/\r\nblog.example/index.html\r\n";
}

struct TCue {
    QString FileName;
    bool Enabled;
    bool Wait;
    bool operator==(const TCue&) const = default;
};

// The program as it starts: the shared state, then the window, whose creation reads the list.
struct TProgram {
    TSubmissionList List;
    TRunState State;
    QList<TCue> Cues;
    std::unique_ptr<TFProgram> Window;

    TProgram()
    {
        Window = std::make_unique<TFProgram>(List, State);
        Window->OnSoundCue = [this](const QString& fileName, bool enabled, bool wait) {
            Cues.append({ fileName, enabled, wait });
        };
    }

    QStringList CueNames() const
    {
        QStringList names;
        for (const TCue& cue : Cues)
            names.append(cue.FileName);
        return names;
    }
};

QList<int> Digits(const TFProgram& w)
{
    return { w.WebSites->DigitValue(), w.WebSitesDone->DigitValue(), w.Timer->DigitValue(),
        w.TimeOuts->DigitValue(), w.Fehler->DigitValue() };
}

// What the window shows, for comparing before and after an action that must change nothing.
QStringList Shown(const TFProgram& w)
{
    QStringList shown { w.LWebName->text(), w.StatusBar->currentMessage(),
        QString::number(w.Fortschritt->Progress()), QString::number(w.Fortschritt->MaxValue()) };
    for (int value : Digits(w))
        shown.append(QString::number(value));
    return shown;
}

} // namespace

class TestMainWindow final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithGoodList();
    void startUpFailsOnBadList_data();
    void startUpFailsOnBadList();
    void engineNameShownAsWritten_data();
    void engineNameShownAsWritten();
    void standardDialogsSpeakGerman();
    void controlsSitAtTheirPlaces_data();
    void controlsSitAtTheirPlaces();
    void everyTextFits();
    void exceptionBoxText_data();
    void exceptionBoxText();
    void escapedExceptionShowsDefaultBox();
    void fileOpen_data();
    void fileOpen();
    void listWarningsWithoutABox();
    void listWarningsFitTheStatusBar_data();
    void listWarningsFitTheStatusBar();
    void listThatSendsElsewhereAsksFirst_data();
    void listThatSendsElsewhereAsksFirst();
    void manyListWarningsShownOnce_data();
    void manyListWarningsShownOnce();
    void failedSentAgainFromTheResults();
    void runsRecordedInTheHistory();
    void onlyChangedPagesFromTheMenu();
    void pageChecksEndedBeforeTheRun_data();
    void pageChecksEndedBeforeTheRun();
    void retryKeepsToTheRunsList_data();
    void retryKeepsToTheRunsList();
    void wholeRunAgainstLocalPeers();
    void sitemapsReadWhenTheRunStarts_data();
    void sitemapsReadWhenTheRunStarts();
    void requestTimerCountsOnTimerDisplay();
    void closeDuringRun_data();
    void closeDuringRun();
    void closeWhenIdleEndsProgram();
    void writesNothingOutsideItsFolder();

private:
    // The user's home and its standard folders for the whole test program, empty at the start.
    QTemporaryDir m_home;
};

void TestMainWindow::initTestCase()
{
    InitSiteherdResources();
    // As the program does at its start.
    QVERIFY2(InstallGermanQtTexts(), "Qt's German translations are missing (tools/setup)");
    // Before any window exists, since Qt takes the settings' place from these once.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".local/share"))));
}

void TestMainWindow::startsWithGoodList()
{
    TStartDir dir(GoodList());
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;

    QVERIFY(!w.StartUpFailed());
    QCOMPARE(QDir(w.StartDir()).canonicalPath(), dir.Dir());
    QCOMPARE(program.List.SiteCount, 2);
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK"));
    QVERIFY(program.Cues.isEmpty()); // nothing plays before the window is up

    // A box that the jingle may bring up must open over the window, not before it.
    bool visibleAtJingle = false;
    w.OnSoundCue = [&](const QString& fileName, bool enabled, bool wait) {
        visibleAtJingle = w.windowHandle() && w.windowHandle()->isVisible();
        program.Cues.append({ fileName, enabled, wait });
    };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(program.Cues.size(), 1);
    QVERIFY(visibleAtJingle);

    QCOMPARE(w.LWebName->text(), QStringLiteral("..."));
    QCOMPARE(Digits(w), QList<int>({ 0, 0, 0, 0, 0 }));
    for (const TSmallDigits* digits : { w.WebSites, w.WebSitesDone, w.Timer, w.TimeOuts, w.Fehler })
        QCOMPARE(digits->ShowDigits(), 4);
    QCOMPARE(w.Fortschritt->MinValue(), 0);
    QCOMPARE(w.Fortschritt->MaxValue(), 100);
    QCOMPARE(w.Fortschritt->Progress(), 0);
    QVERIFY(w.Fortschritt->grab().toImage() != QImage()); // paints
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());
    QVERIFY(!w.BtnStart->icon().isNull() && !w.BtnStop->icon().isNull());
    QCOMPARE(w.BtnStart->toolTip(), QStringLiteral("Start"));
    QCOMPARE(w.BtnStop->toolTip(), QStringLiteral("Stop"));
    QVERIFY(w.Sound->isChecked());
    QVERIFY(!w.CBControlFiles->isChecked());
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK"));
    QVERIFY(!w.Run().TimerCounter().isActive());
    QVERIFY(boxes.Boxes.isEmpty());

    // The start jingle, whatever the Sound box says, and only on the first showing.
    QCOMPARE(program.Cues, QList<TCue>({ { QStringLiteral("jipie.wav"), true, false } }));
    w.showMinimized();
    QCoreApplication::processEvents();
    w.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(program.Cues.size(), 1);

    // A fixed-size window of its own, centred on the desktop.
    QCOMPARE(w.windowType(), Qt::Window);
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const QPoint centre = w.screen()->availableGeometry().center();
    QVERIFY2((w.frameGeometry().center() - centre).manhattanLength() <= 2,
        qPrintable(QStringLiteral("window centre %1,%2, desktop centre %3,%4")
                       .arg(w.frameGeometry().center().x())
                       .arg(w.frameGeometry().center().y())
                       .arg(centre.x())
                       .arg(centre.y())));
}

void TestMainWindow::startUpFailsOnBadList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no SITEHERD.INI") << QByteArray() << "Die Datei wurde nicht gefunden.";
    QTest::newRow("no SITES section") << QByteArray("[Alpha]\r\nURL=127.0.0.1:1/?u=\r\nsite\r\n")
                                      << "Keine Zeile [SITES] gefunden.";
    QTest::newRow("no URL line")
        << QByteArray("[Alpha]\r\n[SITES]\r\nsite\r\n")
        << "Keine Zeile URL= in einem Abschnitt einer Suchmaschine gefunden.";
}

void TestMainWindow::startUpFailsOnBadList()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, reason);
    TStartDir dir(list);
    TBoxAnswerer boxes;
    bool visibleAtBox = true;
    boxes.OnBox = [&visibleAtBox] {
        visibleAtBox = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<TFProgram*>(widget) && widget->isVisible())
                visibleAtBox = true;
    };
    TProgram program;

    QVERIFY(program.Window->StartUpFailed());
    QCOMPARE(boxes.Boxes.size(), 1);
    QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Fehler"));
    const QString path = QDir(program.Window->StartDir()).filePath(QStringLiteral("SITEHERD.INI"));
    QCOMPARE(boxes.Boxes[0].Text, ListError + "\n" + path + ": " + reason);
    QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
    QVERIFY(!visibleAtBox);
    QVERIFY(!program.Window->isVisible());
    QVERIFY(program.Cues.isEmpty());
    QVERIFY(program.Window->StatusBar->currentMessage().isEmpty());
}

void TestMainWindow::engineNameShownAsWritten_data()
{
    QTest::addColumn<QByteArray>("section"); // the engine's section line in the list
    QTest::addColumn<QString>("shown");

    QTest::newRow("UTF-8") << QByteArray("[Suchmaschine Gr\xC3\xB6\xC3\x9F\x65]")
                           << QStringLiteral("Suchmaschine Größe");
    QTest::newRow("Windows-1252") << QByteArray("[Suchmaschine Gr\xF6\xDF\x65 \x80]")
                                  << QStringLiteral("Suchmaschine Größe €");
    QTest::newRow("markup is text")
        << QByteArray("[<u>Alpha</u>]") << QStringLiteral("<u>Alpha</u>");
    QTest::newRow("entities are text")
        << QByteArray("[&lt;Alpha&gt;]") << QStringLiteral("&lt;Alpha&gt;");
}

void TestMainWindow::engineNameShownAsWritten()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, shown);
    TStartDir dir(GoodList(section + "\nURL=127.0.0.1:1/add?url=\n"));
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    QVERIFY(!w.StartUpFailed());

    w.ShowEngine(program.List.EngineNames[1]);
    QCOMPARE(w.LWebName->text(), shown);

    // Drawn as those characters: the same picture as a label that can only show plain text.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(w.LWebName->font());
    plain.setPalette(w.LWebName->palette());
    plain.setText(shown);
    plain.adjustSize();
    QCOMPARE(w.LWebName->size(), plain.size());
    QCOMPARE(w.LWebName->grab().toImage().convertToFormat(QImage::Format_RGB32),
        plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestMainWindow::standardDialogsSpeakGerman()
{
    TStartDir dir(GoodList());
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;

    // No title of its own: the system's default one, in German.
    QCOMPARE(w.OpenDialog->windowTitle(), QStringLiteral("Öffnen"));
    QStringList buttons;
    for (const QAbstractButton* button : w.OpenDialog->findChild<QDialogButtonBox*>()->buttons())
        buttons << button->text();
    buttons.sort();
    QCOMPARE(buttons, QStringList({ "&Öffnen", "Abbrechen" }));
}

void TestMainWindow::controlsSitAtTheirPlaces_data()
{
    // Places relative to the parent control; a width of -1 checks the place only (labels take the
    // size of their text).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    auto row = [](const char* name, const char* parent, QRect geometry) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << geometry;
    };
    row("ToolBar1", "ClientArea", { 0, 0, 172, 29 });
    row("BtnStart", "ToolBar1", { 0, 2, 23, 22 });
    row("BtnStop", "ToolBar1", { 23, 2, 23, 22 });
    row("Panel3", "ToolBar1", { 46, 2, 20, 22 });
    row("Panel1", "ClientArea", { 2, 29, 168, 141 });
    row("LWebName", "Panel1", { 8, 7, -1, -1 });
    row("Label1", "Panel1", { 8, 29, -1, -1 });
    row("WebSites", "Panel1", { 124, 24, 36, 19 });
    row("Label2", "Panel1", { 8, 53, -1, -1 });
    row("WebSitesDone", "Panel1", { 124, 47, 36, 19 });
    row("Label3", "Panel1", { 8, 75, -1, -1 });
    row("Timer", "Panel1", { 124, 70, 36, 19 });
    row("Label5", "Panel1", { 8, 98, -1, -1 });
    row("TimeOuts", "Panel1", { 124, 93, 36, 19 });
    row("Label6", "Panel1", { 8, 121, -1, -1 });
    row("Fehler", "Panel1", { 124, 116, 36, 19 });
    row("Panel4", "ClientArea", { 2, 172, 168, 44 });
    row("Sound", "Panel4", { 6, 2, 53, 22 });
    row("CBControlFiles", "Panel4", { 6, 23, 148, 17 });
    row("Panel2", "ClientArea", { 2, 218, 168, 41 });
    row("Label4", "Panel2", { 4, 3, -1, -1 });
    row("Fortschritt", "Panel2", { 4, 17, 160, 19 });
    row("StatusBar", "ClientArea", { 0, 259, 172, 19 });
}

void TestMainWindow::controlsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    TStartDir dir(GoodList());
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The client area: 172 x 278 right below the menu bar, and the window exactly that big.
    QWidget* client = w.centralWidget();
    QCOMPARE(client->objectName(), QStringLiteral("ClientArea"));
    QCOMPARE(client->geometry(), QRect(0, w.menuBar()->height(), 172, 278));
    QCOMPARE(w.size(), QSize(172, w.menuBar()->height() + 278));

    auto* control = w.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QVERIFY(control->isVisible());
    if (geometry.width() < 0)
        QCOMPARE(control->pos(), geometry.topLeft());
    else
        QCOMPARE(control->geometry(), geometry);
}

void TestMainWindow::everyTextFits()
{
    TStartDir dir(GoodList());
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Measured with the face the window asked for, not with a stand-in.
    QCOMPARE(QFontInfo(w.font()).family(), QStringLiteral("DejaVu Sans Condensed"));
    QCOMPARE(QFontInfo(w.font()).pixelSize(), 11);

    // Counter labels end before their digit display; every label lies inside its panel.
    for (QLabel* label : { w.LWebName, w.Label1, w.Label2, w.Label3, w.Label5, w.Label6 }) {
        const QFontMetrics metrics(label->font());
        const QRect text(label->pos(), metrics.size(Qt::TextSingleLine, label->text()));
        QVERIFY2(text.right() < 124 - 2, qPrintable(label->text()));
        QVERIFY2(w.Panel1->contentsRect().contains(text), qPrintable(label->text()));
        QVERIFY2(label->geometry().contains(text), qPrintable(label->text()));
    }
    {
        const QFontMetrics metrics(w.Label4->font());
        const QRect text(w.Label4->pos(), metrics.size(Qt::TextSingleLine, w.Label4->text()));
        QVERIFY(text.bottom() < w.Fortschritt->y());
        QVERIFY(w.Panel2->contentsRect().contains(text));
    }

    // A check box's text must fit beside its indicator inside the box's own rectangle.
    for (QCheckBox* box : { w.Sound, w.CBControlFiles }) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents
            = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QSize text = QFontMetrics(box->font()).size(Qt::TextShowMnemonic, box->text());
        QVERIFY2(contents.width() >= text.width() && contents.height() >= text.height(),
            qPrintable(QStringLiteral("%1: %2 x %3 in %4 x %5")
                           .arg(box->text())
                           .arg(text.width())
                           .arg(text.height())
                           .arg(contents.width())
                           .arg(contents.height())));
    }

    // The gauge's widest text, and the longest status texts a run shows.
    const QFontMetrics metrics(w.font());
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("100%")) < w.Fortschritt->width() - 2);
    QVERIFY(metrics.height() <= w.Fortschritt->height() - 2);
    for (const QString& status : { QStringLiteral("Verbindung gescheitert!"),
             QStringLiteral("Bytes Recvd: 1048576/1048576"), QStringLiteral("Bytes Send: 0/0") }) {
        // The status bar keeps a few pixels of margin on either side of its message.
        QVERIFY2(
            metrics.horizontalAdvance(status) <= w.StatusBar->width() - 12, qPrintable(status));
    }
    QVERIFY(metrics.height() <= w.StatusBar->height());

    // Both menu entries in one row of the menu bar.
    QMenuBar* bar = w.menuBar();
    for (QAction* action : bar->actions()) {
        const QRect place = bar->actionGeometry(action);
        QVERIFY2(bar->rect().contains(place), qPrintable(action->text()));
        QCOMPARE(place.top(), bar->actionGeometry(bar->actions().constFirst()).top());
    }
}

void TestMainWindow::exceptionBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << "Zugriff verweigert"
                            << "Zugriff verweigert.";
    QTest::newRow("digit") << "Wert 10000"
                           << "Wert 10000.";
    QTest::newRow("umlaut") << "ungültig: Größe"
                            << "ungültig: Größe.";
    QTest::newRow("question mark sorts after the stop") << "Wieso?"
                                                        << "Wieso?.";
    QTest::newRow("exclamation mark") << "Achtung !"
                                      << "Achtung !";
    QTest::newRow("full stop") << "Fertig."
                               << "Fertig.";
    QTest::newRow("closing parenthesis") << "Wert (10000)"
                                         << "Wert (10000)";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::exceptionBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ExceptionBoxText(message), text);
}

void TestMainWindow::escapedExceptionShowsDefaultBox()
{
    // 10000 sites: the first step of Start writes a count the four-digit display refuses.
    QByteArray list = "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\n";
    for (int i = 0; i < 10000; ++i)
        list += "s" + QByteArray::number(i) + "\r\n";
    TStartDir dir(list);
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(program.List.SiteCount, 10000);

    w.BtnStart->click();

    QCOMPARE(boxes.Boxes.size(), 1);
    QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Siteherd"));
    QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(boxes.Boxes[0].Text, ExceptionBoxText(EInvalidDigitValue(10000).Message()));
    // The handler was abandoned before anything changed, and the window goes on.
    QVERIFY(!program.State.Running);
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());
    QCOMPARE(Digits(w), QList<int>({ 0, 0, 0, 0, 0 }));
    QVERIFY(w.isVisible());

    // And the next click is handled again.
    w.BtnStart->click();
    QCOMPARE(boxes.Boxes.size(), 2);
}

void TestMainWindow::fileOpen_data()
{
    QTest::addColumn<bool>("accept");        // false: the dialog is cancelled
    QTest::addColumn<QByteArray>("chosen");  // the file's content
    QTest::addColumn<QString>("linkTarget"); // or: the file is a link to this
    QTest::addColumn<bool>("pipe");          // or: the file is a pipe nobody writes to
    QTest::addColumn<QString>("reason");     // the error box's reason; null: no box
    QTest::addColumn<int>("siteCount");

    QTest::newRow("cancelled") << false << QByteArray() << QString() << false << QString() << 2;
    QTest::newRow("unsuitable")
        << true << QByteArray("no list at all\r\n") << QString() << false
        << "Keine Suchmaschine gefunden: vor [SITES] fehlt eine Zeile wie [Name]." << 2;
    QTest::newRow("good") << true
                          << QByteArray(
                                 "[Beta]\r\nURL=127.0.0.1:2/?u=\r\n[SITES]\r\na\r\nb\r\nc\r\n")
                          << QString() << false << QString() << 3;
    QTest::newRow("good with LF line ends")
        << true << QByteArray("[Beta]\nURL=127.0.0.1:2/?u=\n[SITES]\na\nb\nc\nd\n") << QString()
        << false << QString() << 4;
    QTest::newRow("a pipe") << true << QByteArray() << QString() << true
                            << "Das ist keine gewöhnliche Datei, sondern eine Pipe (FIFO)." << 2;
    QTest::newRow("a link to /dev/zero")
        << true << QByteArray() << QStringLiteral("/dev/zero") << false
        << "Das ist keine gewöhnliche Datei, sondern ein Gerät." << 2;
}

void TestMainWindow::fileOpen()
{
    QFETCH(bool, accept);
    QFETCH(QByteArray, chosen);
    QFETCH(QString, linkTarget);
    QFETCH(bool, pipe);
    QFETCH(QString, reason);
    QFETCH(int, siteCount);

    TStartDir dir(GoodList());
    // In a folder of its own, so that choosing it could move the current directory there.
    QVERIFY(QDir(dir.Dir()).mkdir(QStringLiteral("other")));
    const QString chosenPath = dir.Path(QStringLiteral("other/chosen.ini"));
    if (!chosen.isNull())
        WriteFile(chosenPath, chosen);
    if (!linkTarget.isEmpty())
        QVERIFY(QFile::link(linkTarget, chosenPath));
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(chosenPath).constData(), 0600), 0);

    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QStringList before = Shown(w);
    const QString currentBefore = QDir::currentPath();

    bool dialogShown = false;
    QString selected;
    boxes.OnDialog = [&](QDialog& shown) {
        auto* dialog = qobject_cast<QFileDialog*>(&shown);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialogShown = dialog->isVisible();
        if (!accept) {
            dialog->reject();
        } else {
            dialog->setDirectory(QFileInfo(chosenPath).absolutePath());
            dialog->selectFile(QFileInfo(chosenPath).fileName());
            shown.accept(); // checks the choice as a click on Open does
            selected = dialog->selectedFiles().value(0);
        }
    };
    w.ffnen1->trigger();

    QVERIFY(dialogShown);
    QCOMPARE(boxes.Boxes.size(), reason.isNull() ? 0 : 1);
    if (!reason.isNull()) {
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Fehler"));
        QCOMPARE(boxes.Boxes[0].Text, ListError + "\n" + selected + ": " + reason);
    }
    QCOMPARE(program.List.SiteCount, siteCount);
    // Nothing on the window changes, not even WebSites after a good list, and the current
    // directory (where control files go) stays where it was.
    QCOMPARE(Shown(w), before);
    QCOMPARE(QDir::currentPath(), currentBefore);
    QVERIFY(w.isVisible());
}

void TestMainWindow::listWarningsWithoutABox()
{
    // A list with a misspelt URL line starts as any other, without a box; the status bar says
    // that the list has notes, and the results window lists them. A list without notes opened
    // later brings the plain "OK" back.
    TStartDir dir(
        "[Alpha]\r\nURL=127.0.0.1:2/?u=\r\n[Beta]\r\nURl=127.0.0.1:3/?u=\r\n[SITES]\r\na\r\n");
    const QString cleanPath = dir.Path(QStringLiteral("clean.ini"));
    WriteFile(cleanPath, "[Alpha]\r\nURL=127.0.0.1:2/?u=\r\n[SITES]\r\na\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    QVERIFY(!w.StartUpFailed());
    QVERIFY(boxes.Boxes.isEmpty());
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK – 2 Hinweise"));
    QVERIFY2(w.StatusBar->toolTip().contains(
                 QStringLiteral("Zeile 3: Abschnitt [Beta] hat keine eigene Zeile URL=")),
        qPrintable(w.StatusBar->toolTip()));
    QVERIFY(w.StatusBar->toolTip().contains(QStringLiteral("Datei/Ergebnisse...")));
    w.Ergebnisse1->trigger();
    QVERIFY(w.ResultsWindow()->LWarnings->isVisible());
    QCOMPARE(w.ResultsWindow()->LWarnings->text(), QStringLiteral("Hinweise zur Liste (2):"));
    const QString shown = w.ResultsWindow()->MWarnings->toPlainText();
    QVERIFY2(
        shown.startsWith(QStringLiteral("Zeile 3: Abschnitt [Beta] hat keine eigene Zeile URL=")),
        qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("\nZeile 4: „URl=")));

    boxes.OnDialog = [&](QDialog& shown) {
        auto& dialog = static_cast<QFileDialog&>(shown);
        dialog.setDirectory(dir.Dir());
        dialog.selectFile(QStringLiteral("clean.ini"));
        shown.accept();
    };
    w.ffnen1->trigger();
    QVERIFY(boxes.Boxes.isEmpty());
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK"));
    QVERIFY(w.StatusBar->toolTip().isEmpty());
    QVERIFY(!w.ResultsWindow()->LWarnings->isVisible());
    QVERIFY(!w.ResultsWindow()->MWarnings->isVisible());
}

void TestMainWindow::manyListWarningsShownOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("80") << 80;
    QTest::newRow("100 000") << 100000;
}

void TestMainWindow::manyListWarningsShownOnce()
{
    // A list with a misspelt URL line on every line: the results window takes its warnings once,
    // when it is made, and not again each time it is opened; it fits the screen.
    QFETCH(int, count);
    QByteArray list = "[Alpha]\r\nURL=127.0.0.1:2/?u=\r\n";
    for (int i = 0; i < count; ++i)
        list += "URl=127.0.0.1:3/?u=\r\n";
    TStartDir dir(list + "[SITES]\r\na\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    QVERIFY(!w.StartUpFailed());
    w.Ergebnisse1->trigger();
    TFErgebnisse* results = w.ResultsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(results));
    QCOMPARE(results->MWarnings->document()->blockCount(), count);
    const int revision = results->MWarnings->document()->revision();
    results->close();
    w.Ergebnisse1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(results));
    QCOMPARE(results->MWarnings->document()->revision(), revision);
    QVERIFY2(results->frameGeometry().height() <= results->screen()->availableGeometry().height(),
        qPrintable(QString::number(results->frameGeometry().height())));
}

void TestMainWindow::listWarningsFitTheStatusBar_data()
{
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QString>("shown");

    QTest::newRow("one") << 1 << QStringLiteral("OK – 1 Hinweis");
    QTest::newRow("three") << 3 << QStringLiteral("OK – 3 Hinweise");
    QTest::newRow("a dozen") << 12 << QStringLiteral("OK – 12 Hinweise");
}

void TestMainWindow::listWarningsFitTheStatusBar()
{
    // Engines without a URL line, one warning each: the bar says how many, within its width; its
    // tooltip holds the first ten.
    QFETCH(int, warnings);
    QByteArray list;
    for (int i = 1; i <= warnings; ++i)
        list += "[Engine " + QByteArray::number(i) + "]\r\n";
    TStartDir dir(list + "[Alpha]\r\nURL=127.0.0.1:2/?u=\r\n[SITES]\r\na\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString shown = w.StatusBar->currentMessage();
    QTEST(shown, "shown");
    // The bar draws its message from 6 pixels in and leaves 12 at its right end.
    const int width = QFontMetrics(w.StatusBar->font()).horizontalAdvance(shown);
    QVERIFY2(width + 18 <= w.StatusBar->width(),
        qPrintable(QStringLiteral("%1 of %2").arg(width).arg(w.StatusBar->width())));
    const QStringList tip = w.StatusBar->toolTip().split(u'\n');
    QCOMPARE(tip.size(), 1 + std::min(warnings, 10) + (warnings > 10 ? 1 : 0));
    QVERIFY2(
        tip[1].startsWith(QStringLiteral("Zeile 1: Abschnitt [Engine 1]")), qPrintable(tip[1]));
}

void TestMainWindow::listThatSendsElsewhereAsksFirst_data()
{
    QTest::addColumn<bool>("send"); // the answer is "Ja"
    QTest::addColumn<bool>("openedDuringRun");

    QTest::newRow("Nein at Start sends nothing") << false << false;
    QTest::newRow("Ja at Start sends the list as it stands") << true << false;
    QTest::newRow("Nein after File/Open during a run stops it") << false << true;
    QTest::newRow("Ja after File/Open during a run goes on with it") << true << true;
}

void TestMainWindow::listThatSendsElsewhereAsksFirst()
{
    // URl= under [Suchmaschine Nord] and [Drossel-Suche without its "]": every site of Nord would
    // go to Drossel's address. The window shows the two lines in a box before it sends anything
    // of that list, and sends only when the user says "Ja".
    QFETCH(bool, send);
    QFETCH(bool, openedDuringRun);
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    const QByteArray typos = "[Suchmaschine Nord]\r\nURl=" + peer.Url("/nord?url=")
        + "\r\n[Drossel-Suche\r\nURL=" + peer.Url("/drossel?url=") + "\r\n[SITES]\r\na/\r\nb/\r\n";
    TStartDir dir(openedDuringRun
            ? "[Alpha]\r\nURL=" + peer.Url("/alpha?url=") + "\r\n[SITES]\r\na/\r\nb/\r\n"
            : typos);
    WriteFile(dir.Path(QStringLiteral("typos.ini")), typos);
    TBoxAnswerer boxes;
    boxes.Press = send ? QMessageBox::Yes : QMessageBox::No;
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    if (openedDuringRun) {
        // The list is opened while the first submission of a run waits for its answer.
        boxes.OnDialog = [&](QDialog& shown) {
            auto& dialog = static_cast<QFileDialog&>(shown);
            dialog.setDirectory(dir.Dir());
            dialog.selectFile(QStringLiteral("typos.ini"));
            shown.accept();
        };
        w.Run().OnRecord = [&](qint64 index) {
            if (index == 0)
                w.ffnen1->trigger();
        };
    }
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);

    QCOMPARE(boxes.Boxes.size(), 1);
    QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Hinweise zur Liste"));
    const QString& text = boxes.Boxes[0].Text;
    QVERIFY2(text.contains(QStringLiteral("Zeile 2: „URl=")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Zeile 3: „[Drossel-Suche“ sieht aus wie ein Abschnitt, "
                                          "aber ihm fehlt eine Klammer: die Zeile URL= in Zeile 4 "
                                          "wird die von [Suchmaschine Nord]")),
        qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Trotzdem senden?")), qPrintable(text));
    QByteArrayList sent;
    if (openedDuringRun)
        sent << "/alpha?url=a/";
    if (send)
        sent << "/drossel?url=" + QByteArray(openedDuringRun ? "b/" : "a/");
    if (send && !openedDuringRun)
        sent << "/drossel?url=b/";
    QCOMPARE(peer.RequestPaths(), sent);
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());

    // The answer holds for the list as it was read: after "Ja" the next Start asks no more, after
    // "Nein" it asks again.
    w.Run().OnRecord = nullptr;
    boxes.Press = QMessageBox::No;
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(boxes.Boxes.size(), send ? 1 : 2);
    QCOMPARE(peer.Connections(), sent.size() + (send ? 2 : 0));
}

void TestMainWindow::failedSentAgainFromTheResults()
{
    // Beta answers 404 the first time, Gamma has no prefix of its own (skipped), Delta refuses
    // every connection. "Nicht erfolgreich" shows those pairs together, and "Fehlgeschlagene
    // erneut senden" sends exactly those again, as a run of its own whose gauge counts them.
    TScriptedPeer alpha;
    TScriptedPeer beta;
    QVERIFY(alpha.Listen());
    QVERIFY(beta.Listen());
    alpha.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    // A script for each of Beta's connections, so that the new run's get their own.
    for (int site = 0; site < 2; ++site)
        beta.Answer(TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nno"));
    quint16 closedPort = 0;
    {
        TScriptedPeer gone;
        QVERIFY(gone.Listen());
        closedPort = gone.Port();
    }
    TStartDir dir("[Alpha]\r\nURL=" + alpha.Url("/add?url=")
        + "\r\n[Beta]\r\nURL=" + beta.Url("/add?url=") + "\r\n[Gamma]\r\n[Delta]\r\nURL=127.0.0.1:"
        + QByteArray::number(closedPort) + "/add?url=\r\n[SITES]\r\na/\r\nb/\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(alpha.Connections(), 2);
    QCOMPARE(beta.Connections(), 2);

    w.Ergebnisse1->trigger();
    TFErgebnisse& results = *w.ResultsWindow();
    QVERIFY(results.BtnRetry->isEnabled());
    // The user looks at what did not succeed when sending it again.
    results.CBOutcome->setCurrentIndex(
        results.CBOutcome->findText(QStringLiteral("Nicht erfolgreich")));
    const auto shownPairs = [&results] {
        QStringList pairs;
        const QAbstractItemModel* model = results.Table->model();
        for (int row = 0; row < model->rowCount(); ++row)
            pairs << model->index(row, TResultsModel::Engine).data().toString() + u' '
                    + model->index(row, TResultsModel::Site).data().toString();
        return pairs;
    };
    const QStringList notSucceeded = shownPairs();
    QCOMPARE(notSucceeded,
        QStringList({ "Beta a/", "Beta b/", "Gamma a/", "Gamma b/", "Delta a/", "Delta b/" }));
    // The first answer of the new run waits until the open results window has refreshed during
    // the run, before the run has a record of its own.
    beta.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nnow"));
    beta.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nnow"));
    QTimer::singleShot(3 * TFErgebnisse::RefreshMs, &beta, [&beta] { beta.Release(); });
    QTest::mouseClick(results.BtnRetry, Qt::LeftButton);

    QCOMPARE(alpha.Connections(), 2);
    QCOMPARE(beta.Connections(), 4);
    const TRunResults& again = w.Run().Results();
    QStringList sentAgain;
    for (qint64 i = 0; i < again.Count(); ++i)
        sentAgain << QString::fromUtf8(again.At(i).EngineName + ' ' + again.At(i).Site);
    QCOMPARE(sentAgain, notSucceeded);
    QCOMPARE(again.Totals().Done, 2);
    QCOMPARE(w.Fortschritt->MaxValue(), 6);
    QCOMPARE(w.Fortschritt->Progress(), 6);
    results.Refresh();
    QCOMPARE(results.CBOutcome->currentText(), QStringLiteral("Nicht erfolgreich"));
    QCOMPARE(shownPairs(), QStringList({ "Gamma a/", "Gamma b/", "Delta a/", "Delta b/" }));
    QVERIFY(boxes.Boxes.isEmpty());
}

void TestMainWindow::runsRecordedInTheHistory()
{
    // Two runs of the window, one engine answering and one refusing: both are in the history,
    // as the window's, with each pair's outcome, in the default place under XDG_DATA_HOME.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    quint16 closedPort = 0;
    {
        TScriptedPeer gone;
        QVERIFY(gone.Listen());
        closedPort = gone.Port();
    }
    const QByteArray refusing = "127.0.0.1:" + QByteArray::number(closedPort) + "/x?u=";
    TStartDir dir(GoodList(
        "[Alpha]\r\nURL=" + peer.Url("/add?url=") + "\r\n[Gamma]\r\nURL=" + refusing + "\r\n"));
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);

    THistoryStore history(THistoryStore::DefaultPath(), THistoryStore::TOpen::ExistingOnly);
    QVERIFY(history.Available());
    QVERIFY(history.Path().startsWith(m_home.path()));
    const QList<THistoryEngineRun> alpha = history.LastRuns(peer.Url("/add?url="), 5);
    QCOMPARE(alpha.size(), 2);
    QCOMPARE(alpha[0].Kind, THistoryRunKind::Window);
    QCOMPARE(alpha[0].Successes, 2);
    const QList<THistoryEngineRun> gamma = history.LastRuns(refusing, 5);
    QCOMPARE(gamma.size(), 2);
    QCOMPARE(gamma[0].TimeOuts, 2);
    QVERIFY(boxes.Boxes.isEmpty());
}

void TestMainWindow::onlyChangedPagesFromTheMenu()
{
    // "Nur Geänderte senden" set: the second Start sends only the page whose body changed, the
    // page nginx answers 304 for is a row "Unverändert" on no counter, and the gauge stands full.
    // Taken off again, Start sends every page.
    TNginx web;
    QVERIFY2(web.IsRunning(), qPrintable(web.ErrorText()));
    const QDir files(web.FilesFolder());
    WriteFile(files.filePath(QStringLiteral("same.html")), "<p>same</p>");
    WriteFile(files.filePath(QStringLiteral("news.html")), "<p>first</p>");
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    const QByteArray same = web.Url("/files/same.html");
    const QByteArray news = web.Url("/generated/news.html");
    TStartDir dir("[Alpha]\r\nURL=" + peer.Url("/add?url=") + "\r\n[SITES]\r\n" + same + "\r\n"
        + news + "\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    w.NurGeaenderte1->trigger();
    QVERIFY(w.NurGeaenderte1->isChecked());

    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(peer.Connections(), 2);
    WriteFile(files.filePath(QStringLiteral("news.html")), "<p>second</p>");
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(peer.Connections(), 3);
    QVERIFY(peer.Received(2).contains(news));
    const TRunResults& results = w.Run().Results();
    QCOMPARE(results.Count(), 2);
    QCOMPARE(results.At(0).Outcome, TOutcome::Unchanged);
    QCOMPARE(results.At(0).Site, same);
    QVERIFY2(results.ReasonOf(0, TLanguage::German).startsWith(u"Unverändert: 304"),
        qPrintable(results.ReasonOf(0, TLanguage::German)));
    QCOMPARE(Digits(w), QList<int>({ 2, 1, Digits(w)[2], 0, 0 }));
    QCOMPARE(w.Fortschritt->Progress(), w.Fortschritt->MaxValue());
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK"));

    w.NurGeaenderte1->trigger();
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(peer.Connections(), 5);
    QVERIFY2(boxes.Boxes.isEmpty(), qPrintable(boxes.Boxes.value(0).Text));
}

void TestMainWindow::pageChecksEndedBeforeTheRun_data()
{
    // While the page is checked: Stop, or another list opened (whose pages nobody checked).
    QTest::addColumn<bool>("openList");
    QTest::addColumn<QString>("statusAfter");
    QTest::newRow("Stop") << false << QStringLiteral("OK");
    QTest::newRow("another list opened")
        << true << QStringLiteral("Nicht gesendet: eine andere Liste wurde geöffnet");
}

void TestMainWindow::pageChecksEndedBeforeTheRun()
{
    // The window serves its messages while the pages are checked; what ends the checks ends the
    // Start: nothing reaches the engine, and the buttons are back to idle.
    QFETCH(bool, openList);
    QFETCH(QString, statusAfter);
    TScriptedPeer site;
    QVERIFY(site.Listen());
    site.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\npage"));
    TScriptedPeer engine;
    QVERIFY(engine.Listen());
    engine.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    const QByteArray list = "[Alpha]\r\nURL=" + engine.Url("/add?url=") + "\r\n[SITES]\r\n"
        + site.Url("/page.html") + "\r\n";
    TStartDir dir(list);
    WriteFile(dir.Path(QStringLiteral("other.ini")), list);
    TBoxAnswerer boxes;
    boxes.ChooseFile(dir.Path(QStringLiteral("other.ini")));
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    w.NurGeaenderte1->trigger();

    bool stopOffered = false;
    QTimer::singleShot(200, &w, [&] {
        stopOffered = w.BtnStop->isEnabled() && !w.BtnStart->isEnabled()
            && w.StatusBar->currentMessage().startsWith(u"Prüfe 1 Seiten");
        if (openList) {
            w.ffnen1->trigger();
            site.Release();
        } else {
            w.BtnStop->click();
        }
    });
    w.BtnStart->click();
    QVERIFY(stopOffered);
    QCOMPARE(engine.Connections(), 0);
    QCOMPARE(w.StatusBar->currentMessage(), statusAfter);
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());
}

void TestMainWindow::retryKeepsToTheRunsList_data()
{
    // When the other list is opened: after the run (then nothing can be sent again), or while
    // the retry waits for its first answer (then the retry ends there).
    QTest::addColumn<bool>("duringRetry");
    QTest::newRow("after the run") << false;
    QTest::newRow("while the retry runs") << true;
}

void TestMainWindow::retryKeepsToTheRunsList()
{
    // Both lists have an engine [Bad], each at its own address; the first list's fails for
    // three sites. No request of the retry goes to the second list's [Bad], nor with its sites.
    QFETCH(bool, duringRetry);
    TScriptedPeer first;
    TScriptedPeer second;
    QVERIFY(first.Listen());
    QVERIFY(second.Listen());
    first.Answer(TPeerScript().Send("HTTP/1.0 500 Internal Server Error\r\n\r\nno"));
    second.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    TStartDir dir("[Bad]\r\nURL=" + first.Url("/first?url=") + "\r\n[SITES]\r\na/\r\nb/\r\nc/\r\n");
    WriteFile(dir.Path(QStringLiteral("other.ini")),
        "[Bad]\r\nURL=" + second.Url("/second?url=") + "\r\n[SITES]\r\na/\r\nz/\r\n");
    TBoxAnswerer boxes;
    boxes.ChooseFile(dir.Path(QStringLiteral("other.ini")));
    TProgram program;
    TFProgram& w = *program.Window;
    w.Sound->setChecked(false);
    w.show();
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(first.Connections(), 3);
    w.Ergebnisse1->trigger();
    TFErgebnisse& results = *w.ResultsWindow();
    QVERIFY(results.BtnRetry->isEnabled());

    if (duringRetry) {
        w.Run().OnRecord = [&](qint64 index) {
            if (index == 0)
                w.ffnen1->trigger();
        };
        QTest::mouseClick(results.BtnRetry, Qt::LeftButton);
        QCOMPARE(first.Connections(), 4);
        QCOMPARE(w.Run().Results().Count(), 1);
        QCOMPARE(w.StatusBar->currentMessage(),
            QStringLiteral("Erneutes Senden beendet: eine andere Liste wurde geöffnet"));
    } else {
        w.ffnen1->trigger();
        results.Refresh();
        QVERIFY(!results.BtnRetry->isEnabled());
        // Asked for anyway (a click that came before the button was disabled): nothing goes.
        w.RetryFailedClick();
        QCOMPARE(first.Connections(), 3);
        QCOMPARE(w.Run().Results().Count(), 3);
    }
    QCOMPARE(second.Connections(), 0);
    results.Refresh();
    QVERIFY(!results.BtnRetry->isEnabled());
    // The second list is the list now: Start sends it.
    w.Run().OnRecord = nullptr;
    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    QCOMPARE(second.RequestPaths(), QByteArrayList({ "/second?url=a/", "/second?url=z/" }));
    results.Refresh();
    QVERIFY(!results.BtnRetry->isEnabled()); // every pair succeeded
}

void TestMainWindow::wholeRunAgainstLocalPeers()
{
    TScriptedPeer accepting;
    TScriptedPeer refusingSubmission;
    QVERIFY(accepting.Listen());
    QVERIFY(refusingSubmission.Listen());
    accepting.Answer(
        TPeerScript().Send(TScriptedPeer::Reply("HTTP/1.0 200 OK", { "Content-Length: 2" }, "ok")));
    refusingSubmission.Answer(
        TPeerScript().Send(TScriptedPeer::Reply("HTTP/1.0 404 Not Found", {}, "no")));
    // A port nobody listens on: the connection is refused at once.
    quint16 closedPort = 0;
    {
        TScriptedPeer gone;
        QVERIFY(gone.Listen());
        closedPort = gone.Port();
    }

    const QByteArray engines = "[Alpha]\r\nURL=" + accepting.Url("/add?url=")
        + "\r\n[Beta]\r\nURL=" + refusingSubmission.Url("/submit?site=")
        + "\r\n[Gamma]\r\nURL=127.0.0.1:" + QByteArray::number(closedPort) + "/x?u=\r\n";
    TStartDir dir(GoodList(engines));
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    program.Cues.clear();

    // Each count must be on the screen while the sound that follows it plays, and the window's
    // last state once the run has returned.
    QStringList lateForCue;
    w.OnSoundCue = [&](const QString& fileName, bool enabled, bool wait) {
        program.Cues.append({ fileName, enabled, wait });
        if (wait && PaintedForScreen(w) != RenderedNow(w))
            lateForCue.append(fileName);
    };

    QStringList engineNames;
    auto* watcher = new QTimer(&w);
    QObject::connect(watcher, &QTimer::timeout, [&] {
        if (engineNames.isEmpty() || engineNames.constLast() != w.LWebName->text())
            engineNames.append(w.LWebName->text());
    });
    watcher->start(0);

    QTest::mouseClick(w.BtnStart, Qt::LeftButton);
    watcher->stop();
    QCOMPARE(lateForCue, QStringList());
    QVERIFY(PaintedForScreen(w) == RenderedNow(w));

    QVERIFY(boxes.Boxes.isEmpty());
    QCOMPARE(accepting.Connections(), 2);
    QCOMPARE(refusingSubmission.Connections(), 2);
    QVERIFY(accepting.Received(0).startsWith("GET /add?url=shop.example/ HTTP/1.0\r\n"));
    QVERIFY(refusingSubmission.Received(1).startsWith(
        "GET /submit?site=blog.example/index.html HTTP/1.0\r\n"));
    QCOMPARE(engineNames, QStringList({ "Alpha", "Beta", "Gamma" }));

    // Each count display shows the last engine that had such an outcome: Alpha's two successes,
    // Beta's two failures, Gamma's two refused connections.
    QCOMPARE(Digits(w), QList<int>({ 2, 2, 0, 2, 2 }));
    QCOMPARE(w.LWebName->text(), QStringLiteral("Gamma"));
    QCOMPARE(w.Fortschritt->MaxValue(), 6);
    QCOMPARE(w.Fortschritt->Progress(), 6);
    QCOMPARE(w.Fortschritt->PercentDone(), 100);
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());
    QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("OK"));
    QVERIFY(!w.Run().TimerCounter().isActive());
    QVERIFY(!program.State.Running);
    QCOMPARE(program.CueNames(),
        QStringList({ "jip.wav", "jip.wav", "ohoh.wav", "ohoh.wav", "Timeout.wav", "Timeout.wav",
            "jipie.wav" }));
    QCOMPARE(program.Cues.constLast(), (TCue { QStringLiteral("jipie.wav"), true, false }));
}

void TestMainWindow::sitemapsReadWhenTheRunStarts_data()
{
    // The list's [SITEMAPS] lines: @ stands for nginx's /files/, ~ for a server that answers
    // only when let go, after the test's Stop.
    QTest::addColumn<QByteArrayList>("sitemapLines");
    QTest::addColumn<bool>("stopWhileRead");
    QTest::addColumn<QStringList>("sent"); // the sites the engine read, in order
    QTest::addColumn<QString>("boxText");  // empty: no box
    QTest::addColumn<QString>("statusAfter");

    QTest::newRow("pages of an index and a file, counted and sent after the list's own")
        << QByteArrayList { "@index.xml", "maps/local.xml" } << false
        << QStringList { "https://shop.example/", "https://blog.example/index.html",
               "https://shop.example/a", "https://shop.example/b", "https://shop.example/local" }
        << QString() << QString();
    QTest::newRow("a sitemap that is not there said, the other's pages sent")
        << QByteArrayList { "@gone.xml", "maps/local.xml" } << false
        << QStringList { "https://shop.example/", "https://blog.example/index.html",
               "https://shop.example/local" }
        << QString() << "1 Sitemap nicht gelesen (Datei/Ergebnisse...)";
    QTest::newRow("more sites than a run takes: a box, nothing sent")
        << QByteArrayList { "@big.xml.gz" } << false << QStringList()
        << "Die Liste und ihre Sitemaps nennen 10000 Seiten; ein Lauf sendet höchstens 9999."
        << "Nicht gesendet: zu viele Seiten";
    QTest::newRow("Stop while a sitemap is read: no run")
        << QByteArrayList { "~slow.xml" } << true << QStringList() << QString()
        << "Sitemaps nicht gelesen: abgebrochen";
}

void TestMainWindow::sitemapsReadWhenTheRunStarts()
{
    QFETCH(QByteArrayList, sitemapLines);
    QFETCH(bool, stopWhileRead);
    QFETCH(QStringList, sent);
    QFETCH(QString, boxText);
    QFETCH(QString, statusAfter);

    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    const QByteArray web = "http://" + nginx.Url("/files/");
    const QDir served(nginx.FilesFolder());
    WriteFile(served.filePath(QStringLiteral("index.xml")), SitemapIndex({ web + "a.xml.gz" }));
    WriteFile(served.filePath(QStringLiteral("a.xml.gz")),
        Gzip(UrlSet(
            { "https://shop.example/a", "https://shop.example/", "https://shop.example/b" })));
    QByteArrayList many;
    for (int i = 0; i < 9998; ++i)
        many << "https://shop.example/p" + QByteArray::number(i);
    WriteFile(served.filePath(QStringLiteral("big.xml.gz")), Gzip(UrlSet(many)));
    TScriptedPeer slowSitemaps;
    QVERIFY(slowSitemaps.Listen());
    slowSitemaps.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\n" + UrlSet({})));

    TScriptedPeer engine;
    QVERIFY(engine.Listen());
    engine.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    QByteArray section = "[SITEMAPS]\r\n";
    for (QByteArray line : sitemapLines)
        section += line.replace("@", web).replace("~", "http://" + slowSitemaps.Url("/")) + "\r\n";
    TStartDir dir("[Engine]\r\nURL=" + engine.Url("/add?url=") + "\r\n" + section
        + "[SITES]\r\nhttps://shop.example/\r\nhttps://blog.example/index.html\r\n");
    QVERIFY(QDir(dir.Dir()).mkpath(QStringLiteral("maps")));
    WriteFile(dir.Path(QStringLiteral("maps/local.xml")), UrlSet({ "https://shop.example/local" }));
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // While the sitemaps are read, the window serves its messages: a timer fires, and Stop is
    // there to be pressed.
    bool stopOffered = false;
    if (stopWhileRead) {
        QTimer::singleShot(200, &w, [&] {
            stopOffered = w.BtnStop->isEnabled() && !w.BtnStart->isEnabled();
            w.BtnStop->click();
        });
    }
    w.BtnStart->click();
    QCOMPARE(stopOffered, stopWhileRead);

    QStringList received;
    for (const QByteArray& path : engine.RequestPaths())
        received << QUrlQuery(QUrl::fromEncoded("http://engine" + path).query(QUrl::FullyEncoded))
                        .queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    QCOMPARE(received, sent);
    QCOMPARE(boxes.Boxes.size(), boxText.isEmpty() ? 0 : 1);
    if (!boxText.isEmpty())
        QVERIFY2(boxes.Boxes[0].Text.contains(boxText), qPrintable(boxes.Boxes[0].Text));
    if (!sent.isEmpty()) {
        // The counters and the gauge count the joined sites.
        QCOMPARE(w.WebSites->DigitValue(), int(sent.size()));
        QCOMPARE(w.WebSitesDone->DigitValue(), int(sent.size()));
        QCOMPARE(w.Fortschritt->MaxValue(), int(sent.size()));
    }
    if (!statusAfter.isEmpty())
        QCOMPARE(w.StatusBar->currentMessage(), statusAfter);
    QVERIFY(w.BtnStart->isEnabled());
    QVERIFY(!w.BtnStop->isEnabled());

    // Started again, the run reads the sitemaps afresh and sends each site once more, no site
    // twice.
    if (!sent.isEmpty()) {
        w.BtnStart->click();
        QCOMPARE(engine.Connections(), int(sent.size() * 2));
        QCOMPARE(w.Fortschritt->MaxValue(), int(sent.size()));
    }
}

void TestMainWindow::requestTimerCountsOnTimerDisplay()
{
    // An engine that takes a little over a second to answer: one tick of the request timer.
    TScriptedPeer slow;
    QVERIFY(slow.Listen());
    slow.Answer(TPeerScript().Pause(1500).Send(TScriptedPeer::Reply("HTTP/1.0 200 OK", {}, "ok")));
    TStartDir dir("[Alpha]\r\nURL=" + slow.Url("/?u=") + "\r\n[SITES]\r\nshop.example/\r\n");
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // While the answer is awaited, the status text before the wait, and later the tick's count,
    // are on the screen one frame after they changed at the latest: looked at once well into the
    // wait before the tick, and once two frames after it.
    QElapsedTimer sinceStart;
    QElapsedTimer sinceTickSeen;
    QList<int> lookedAtTimer;
    bool onScreenWhenLooked = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const int ticks = w.Timer->DigitValue();
        if (ticks == 1 && !sinceTickSeen.isValid())
            sinceTickSeen.start();
        const bool lookBeforeTick = lookedAtTimer.isEmpty() && ticks == 0
            && sinceStart.elapsed() >= 300 && w.Run().TimerCounter().isActive();
        const bool lookAfterTick = lookedAtTimer.size() == 1 && sinceTickSeen.isValid()
            && sinceTickSeen.elapsed() >= 2 * TFramePacer::FrameMs;
        if (!lookBeforeTick && !lookAfterTick)
            return;
        lookedAtTimer.append(ticks);
        onScreenWhenLooked = onScreenWhenLooked && PaintedForScreen(w) == RenderedNow(w);
        QCOMPARE(w.StatusBar->currentMessage(), QStringLiteral("Verbunden..."));
    });
    watcher.start(10);

    int timerAtAnswer = -1;
    bool timerRunningAtAnswer = false;
    w.OnSoundCue = [&](const QString& fileName, bool, bool) {
        if (fileName == QLatin1String("jip.wav")) {
            timerAtAnswer = w.Timer->DigitValue();
            timerRunningAtAnswer = w.Run().TimerCounter().isActive();
        }
    };
    sinceStart.start();
    w.BtnStart->click();
    watcher.stop();

    QCOMPARE(lookedAtTimer, QList<int>({ 0, 1 }));
    QVERIFY(onScreenWhenLooked);
    QCOMPARE(timerAtAnswer, 1);
    QVERIFY(timerRunningAtAnswer);
    QCOMPARE(w.Timer->DigitValue(), 0);
    QVERIFY(!w.Run().TimerCounter().isActive());
    QCOMPARE(w.WebSitesDone->DigitValue(), 1);
}

void TestMainWindow::closeDuringRun_data()
{
    QTest::addColumn<bool>("stopAfterClose");
    QTest::newRow("run goes on to its end") << false;
    QTest::newRow("run stopped after the close") << true;
}

void TestMainWindow::closeDuringRun()
{
    QFETCH(bool, stopAfterClose);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send(TScriptedPeer::Reply("HTTP/1.0 200 OK", {}, "ok")));
    const QByteArray engines
        = "[Alpha]\r\nURL=" + peer.Url("/?u=") + "\r\n[Beta]\r\nURL=" + peer.Url("/?v=") + "\r\n";
    TStartDir dir(GoodList(engines)); // 2 engines x 2 sites
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    TFCopyright about;
    w.SetAboutBox(&about);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy closed(&w, &TFProgram::Closed);

    // At the first success the user closes the window; the close arrives at the next pump.
    // Then an error box and the about box open, and neither may wait for anybody.
    int connectionsAtClose = -1;
    int boxesSeenByUser = -1;
    bool boxReturned = false;
    bool visibleAfterClose = false;
    w.OnSoundCue = [&](const QString& fileName, bool, bool) {
        if (fileName != QLatin1String("jip.wav") || connectionsAtClose >= 0)
            return;
        connectionsAtClose = peer.Connections();
        QTimer::singleShot(0, &w, [&] {
            w.close();
            visibleAfterClose = w.isVisible();
            boxesSeenByUser = int(boxes.Boxes.size() + boxes.Dialogs.size());
            ShowError(QStringLiteral("ein Fehler während des Schließens"));
            w.Info->trigger();
            boxReturned = !about.isVisible();
            if (stopAfterClose)
                w.BtnStop->click();
        });
    };

    w.BtnStart->click();

    QCOMPARE(connectionsAtClose, 1);
    QVERIFY(visibleAfterClose);
    QVERIFY(boxReturned);
    // Both closed at once, nobody answered them.
    QCOMPARE(int(boxes.Boxes.size() + boxes.Dialogs.size()), boxesSeenByUser);
    // The run went on after the close: to its end, or to the Stop.
    QCOMPARE(peer.Connections(), stopAfterClose ? 1 : 4);
    QCOMPARE(w.WebSitesDone->DigitValue(), stopAfterClose ? 1 : 2);
    // Only now, with the run's handler returned, does the program end.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!w.isVisible());
}

void TestMainWindow::closeWhenIdleEndsProgram()
{
    TStartDir dir(GoodList());
    TBoxAnswerer boxes;
    TProgram program;
    TFProgram& w = *program.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy closed(&w, &TFProgram::Closed);

    QVERIFY(w.close());
    QCOMPARE(closed.size(), 1);
    QVERIFY(!w.isVisible());
}

void TestMainWindow::writesNothingOutsideItsFolder()
{
    // A list chosen in another folder is what a file dialog would remember across runs. What
    // earlier runs left in the home (their history) stays as it is.
    const auto entriesOfHome = [this] {
        QStringList entries;
        QDirIterator iterator(m_home.path(),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (iterator.hasNext())
            entries.append(iterator.next());
        entries.sort();
        return entries;
    };
    const QStringList before = entriesOfHome();
    TStartDir dir(GoodList());
    QVERIFY(QDir(dir.Dir()).mkdir(QStringLiteral("other")));
    const QString chosenPath = dir.Path(QStringLiteral("other/chosen.ini"));
    WriteFile(chosenPath, GoodList());
    {
        TBoxAnswerer boxes;
        TProgram program;
        TFProgram& w = *program.Window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        boxes.OnDialog = [&](QDialog& shown) {
            auto* dialog = qobject_cast<QFileDialog*>(&shown);
            QVERIFY(dialog);
            dialog->setDirectory(QFileInfo(chosenPath).absolutePath());
            dialog->selectFile(QFileInfo(chosenPath).fileName());
            shown.accept();
        };
        w.ffnen1->trigger();
        QVERIFY(boxes.Boxes.isEmpty());
        QCOMPARE(boxes.Dialogs.size(), 1);
    }

    // The window and its dialog are gone, and the home is as it was before.
    QCOMPARE(entriesOfHome(), before);
}

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
