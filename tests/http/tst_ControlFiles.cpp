// Control files in a folder that holds more than plain files: links to places outside it, a FIFO,
// a directory, and a disk that refuses the body half-way. Whatever stands under a control file's
// name, the body lands in the folder as a plain file of its own, or the submission counts as a
// time-out and the folder keeps what it had.
#include "ControlFile.h"
#include "RecordingWindow.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionRun.h"
#include "TestClient.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands under the control file's name before the submission.
enum class TExisting {
    Nothing,
    RegularFile,
    LinkToOutside,   // a symbolic link to a file outside the folder
    LinkToNowhere,   // a symbolic link to a name outside the folder that does not exist
    HardLinkOutside, // a second name of a file outside the folder
    Fifo,
    Directory,
};

const QByteArray Name = "Alpha_index.html";
const QByteArray Earlier = "an earlier, complete answer";
const QByteArray OutsideContent = "outside the folder";

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// The kind of the folder entry name, without following a link.
QString EntryKind(const QByteArray& name)
{
    struct stat entry { };
    if (::lstat(name.constData(), &entry) != 0)
        return QStringLiteral("none");
    if (S_ISLNK(entry.st_mode))
        return QStringLiteral("link");
    if (S_ISDIR(entry.st_mode))
        return QStringLiteral("directory");
    if (S_ISFIFO(entry.st_mode))
        return QStringLiteral("fifo");
    if (S_ISREG(entry.st_mode))
        return entry.st_nlink == 1 ? QStringLiteral("file") : QStringLiteral("linked file");
    return QStringLiteral("other");
}

// Every entry of the current folder, hidden ones included.
QStringList FolderEntries()
{
    return QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(TExisting)

class tst_ControlFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replacesWhateverHasTheName_data();
    void replacesWhateverHasTheName();
    void brokenBodyKeepsEarlierFile_data();
    void brokenBodyKeepsEarlierFile();

private:
    // Puts what is asked for under Name in the folder; outside files go to m_outside.
    void Prepare(TExisting existing);
    QString Submit(const QByteArray& url, const QByteArray& name = Name);

    std::unique_ptr<TScratchDirectory> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside;
    TSubmissionList m_list;
    std::unique_ptr<TRunState> m_state;
    std::unique_ptr<TRecordingWindow> m_window;
    std::unique_ptr<TSubmissionRun> m_run;
    THttpClient* m_http = nullptr;
    std::unique_ptr<TScriptedPeer> m_peer;
};

void tst_ControlFiles::initTestCase()
{
    // As in the program: a write past the file size limit fails instead of ending the process.
    IgnoreWriteSignals();
}

void tst_ControlFiles::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());

    m_state = std::make_unique<TRunState>();
    m_window = std::make_unique<TRecordingWindow>();
    m_window->Sound = false;
    m_window->ControlFiles = true;
    m_run = std::make_unique<TSubmissionRun>(m_list, *m_state, *m_window);
    m_http = &m_run->HTTP();
    PrepareTestClient(*m_http, 1000, 3000);
    m_peer = std::make_unique<TScriptedPeer>();
    QVERIFY(m_peer->Listen());
}

void tst_ControlFiles::cleanup()
{
    m_peer.reset();
    m_run.reset();
    m_window.reset();
    m_outside.reset();
    m_dir.reset();
}

void tst_ControlFiles::Prepare(TExisting existing)
{
    const QString target = m_outside->filePath(QStringLiteral("target.html"));
    QVERIFY(WriteFile(target, OutsideContent));
    switch (existing) {
    case TExisting::Nothing:
        break;
    case TExisting::RegularFile:
        QVERIFY(WriteFile(QString::fromUtf8(Name), Earlier));
        break;
    case TExisting::LinkToOutside:
        QVERIFY(::symlink(QFile::encodeName(target).constData(), Name.constData()) == 0);
        break;
    case TExisting::LinkToNowhere:
        QVERIFY(::symlink(
                    QFile::encodeName(m_outside->filePath(QStringLiteral("new.html"))).constData(),
                    Name.constData())
            == 0);
        break;
    case TExisting::HardLinkOutside:
        QVERIFY(::link(QFile::encodeName(target).constData(), Name.constData()) == 0);
        break;
    case TExisting::Fifo:
        QVERIFY(::mkfifo(Name.constData(), 0600) == 0);
        break;
    case TExisting::Directory:
        QVERIFY(QDir().mkdir(QString::fromUtf8(Name)));
        break;
    }
}

QString tst_ControlFiles::Submit(const QByteArray& url, const QByteArray& name)
{
    m_run->AddUrl(url, name);
    const int outcomes = m_state->DoneCount + m_state->ErrorCount + m_state->TimeoutCount;
    if (outcomes != 1)
        return QStringLiteral("%1 outcomes").arg(outcomes);
    return m_state->DoneCount ? QStringLiteral("done")
        : m_state->ErrorCount ? QStringLiteral("error")
                              : QStringLiteral("timeout");
}

void tst_ControlFiles::replacesWhateverHasTheName_data()
{
    QTest::addColumn<TExisting>("existing");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("entry"); // what stands under the name afterwards
    QTest::addColumn<QByteArray>("content");

    const QByteArray body = "Danke";
    QTest::newRow("nothing there") << TExisting::Nothing << "done"
                                   << "file" << body;
    QTest::newRow("an earlier file") << TExisting::RegularFile << "done"
                                     << "file" << body;
    QTest::newRow("link to a file outside") << TExisting::LinkToOutside << "done"
                                            << "file" << body;
    QTest::newRow("link to nowhere outside") << TExisting::LinkToNowhere << "done"
                                             << "file" << body;
    QTest::newRow("hard link of a file outside") << TExisting::HardLinkOutside << "done"
                                                 << "file" << body;
    // Opening a FIFO to write waits for a reader without end.
    QTest::newRow("FIFO") << TExisting::Fifo << "done"
                          << "file" << body;
    QTest::newRow("directory") << TExisting::Directory << "timeout"
                               << "directory" << QByteArray("<missing>");
}

void tst_ControlFiles::replacesWhateverHasTheName()
{
    QFETCH(TExisting, existing);
    Prepare(existing);
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));

    QTEST(Submit(m_peer->Url("/add")), "outcome");
    QTEST(EntryKind(Name), "entry");
    if (existing != TExisting::Directory)
        QTEST(ReadFile(QString::fromUtf8(Name)), "content");
    // Nothing outside the folder was written, followed into or created.
    QCOMPARE(ReadFile(m_outside->filePath(QStringLiteral("target.html"))), OutsideContent);
    QVERIFY(!QFile::exists(m_outside->filePath(QStringLiteral("new.html"))));
    // The name is the folder's only entry: no temporary is left behind.
    QCOMPARE(FolderEntries(), QStringList { QString::fromUtf8(Name) });
}

void tst_ControlFiles::brokenBodyKeepsEarlierFile_data()
{
    QTest::addColumn<TPeerScript>("answer");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("directoryTakesName");

    const QByteArray header = "HTTP/1.0 200 OK\r\n\r\n";
    QTest::newRow("peer falls silent in the body")
        << TPeerScript().Send(header + "Dan").Stall() << Name << 0 << false;
    // Below the size that a buffered file keeps before it writes anything.
    QTest::newRow("file size limit, small body")
        << TPeerScript().Send(header + QByteArray(3000, 'x')) << Name << 1000 << false;
    QTest::newRow("file size limit, large body")
        << TPeerScript().Send(header + QByteArray(300000, 'x')) << Name << 1000 << false;
    // The rename at the end fails: a directory now has the name.
    QTest::newRow("a directory takes the name meanwhile")
        << TPeerScript().Send(header + "Dan").Pause(100).Send("ke") << Name << 0 << true;
    QTest::newRow("name longer than the folder takes")
        << TPeerScript().Send(header + "Danke") << QByteArray(300, 'a') << 0 << false;
}

void tst_ControlFiles::brokenBodyKeepsEarlierFile()
{
    QFETCH(TPeerScript, answer);
    QFETCH(QByteArray, name);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, directoryTakesName);

    Prepare(TExisting::RegularFile);
    m_peer->Answer(answer);
    m_http->SetExchangeBound(1000);
    if (directoryTakesName) {
        m_window->OnPump = [this] {
            if (m_http->ReceivedBytes > 0 && EntryKind(Name) == QLatin1String("file")) {
                QVERIFY(QFile::remove(QString::fromUtf8(Name)));
                QVERIFY(QDir().mkdir(QString::fromUtf8(Name)));
            }
        };
    }
    rlimit before {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    const auto restore = qScopeGuard([&before] { ::setrlimit(RLIMIT_FSIZE, &before); });
    if (fileSizeLimit > 0) {
        rlimit limited = before;
        limited.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    }

    QCOMPARE(Submit(m_peer->Url("/add"), name), QStringLiteral("timeout"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    if (directoryTakesName) {
        QCOMPARE(EntryKind(Name), QStringLiteral("directory"));
        QVERIFY(QDir(QString::fromUtf8(Name)).isEmpty());
    } else {
        QCOMPARE(ReadFile(QString::fromUtf8(Name)), Earlier);
    }
    QCOMPARE(FolderEntries(), QStringList { QString::fromUtf8(Name) });
}

QTEST_GUILESS_MAIN(tst_ControlFiles)
#include "tst_ControlFiles.moc"
