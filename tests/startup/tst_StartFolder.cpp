#include "ScratchDirectory.h"
#include "StartFolder.h"
#include "SubmissionList.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The start folder: the user's own folder that the menu's start creates from the samples, and the
// folder of a list named on the command line. Every test works in a scratch directory that it
// makes current, so the folder it enters is undone when it ends.
class TestStartFolder : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesTheFolderFromTheSamples();
    void laterStartsLeaveTheFolderAlone_data();
    void laterStartsLeaveTheFolderAlone();
    void unusableFolderIsReportedAndNothingIsLeft_data();
    void unusableFolderIsReportedAndNothingIsLeft();
    void listFolderBecomesTheCurrentDirectory_data();
    void listFolderBecomesTheCurrentDirectory();
    void installedSampleListReads();
    void homeFolderWithoutHome();
};

namespace {

using TFiles = QMap<QString, QByteArray>;

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Every file in dir, by name, with its content.
TFiles FilesIn(const QString& dir)
{
    TFiles files;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        files.insert(entry.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return files;
}

QStringList EntriesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A samples folder as an installation holds it, each file with content of its own.
TFiles Samples()
{
    TFiles samples;
    for (const QString& name : SampleFileNames())
        samples.insert(name, "sample " + name.toLatin1());
    return samples;
}

bool WriteAll(const QString& dir, const TFiles& files)
{
    QDir().mkpath(dir);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!Write(QDir(dir).filePath(it.key()), it.value()))
            return false;
    return true;
}

QString Canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

void TestStartFolder::firstStartCreatesTheFolderFromTheSamples()
{
    TScratchDirectory scratch;
    QVERIFY(scratch.IsReady());
    const QString home = scratch.FilePath(QStringLiteral("home"));
    const QString samples = scratch.FilePath(QStringLiteral("samples"));
    QVERIFY(WriteAll(samples, Samples()));
    QVERIFY(QDir().mkpath(home));
    const QString folder = QDir(home).filePath(QStringLiteral("Siteherd"));

    QCOMPARE(EnterUserFolder(folder, samples), QString());

    QCOMPARE(Canonical(QDir::currentPath()), Canonical(folder));
    QCOMPARE(FilesIn(folder), Samples());
    // Nothing else in the home folder: the staging folder went into place whole.
    QCOMPARE(EntriesIn(home), QStringList { QStringLiteral("Siteherd") });
    // The user's folder is made as mkdir makes folders, not private like a temporary one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status { };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0777 & ~mask);
}

void TestStartFolder::laterStartsLeaveTheFolderAlone_data()
{
    QTest::addColumn<TFiles>("before");

    TFiles changed = Samples();
    changed.insert(QStringLiteral("SITEHERD.INI"), "[Mine]\r\nURL=http://mine.example/?u=\r\n");
    QTest::newRow("list changed") << changed;
    TFiles soundGone = Samples();
    soundGone.remove(QStringLiteral("jip.wav"));
    QTest::newRow("a sound removed") << soundGone;
    TFiles own = Samples();
    own.insert(QStringLiteral("Engine_index.html"), "a control file");
    QTest::newRow("a file of the user's own") << own;
    // An empty folder is the user's too: the program starts there and says that the list is
    // missing, as in any other folder without one.
    QTest::newRow("empty") << TFiles();
}

void TestStartFolder::laterStartsLeaveTheFolderAlone()
{
    QFETCH(TFiles, before);
    TScratchDirectory scratch;
    QVERIFY(scratch.IsReady());
    const QString samples = scratch.FilePath(QStringLiteral("samples"));
    const QString folder = scratch.FilePath(QStringLiteral("Siteherd"));
    QVERIFY(WriteAll(samples, Samples()));
    QVERIFY(WriteAll(folder, before));

    QCOMPARE(EnterUserFolder(folder, samples), QString());

    QCOMPARE(Canonical(QDir::currentPath()), Canonical(folder));
    QCOMPARE(FilesIn(folder), before);
}

void TestStartFolder::unusableFolderIsReportedAndNothingIsLeft_data()
{
    QTest::addColumn<QString>("sampleMissing");
    QTest::addColumn<QString>("fileInTheWay");
    QTest::addColumn<QString>("inError");

    QTest::newRow("installation without a sound")
        << "Timeout.wav" << QString() << "Die Vorlage \"%SAMPLES%/Timeout.wav\" fehlt.";
    QTest::newRow("installation without the list")
        << "SITEHERD.INI" << QString() << "Die Vorlage \"%SAMPLES%/SITEHERD.INI\" fehlt.";
    QTest::newRow("a file of the folder's name") << QString() << "Siteherd"
                                                 << "Eine Datei gleichen Namens ist im Weg.";
    // No folder can be made in a home "folder" that is a file, not even by root; the box says
    // so in the window's language.
    QTest::newRow("home is a file") << QString() << "."
                                    << "Das ist kein Ordner.";
}

void TestStartFolder::unusableFolderIsReportedAndNothingIsLeft()
{
    QFETCH(QString, sampleMissing);
    QFETCH(QString, fileInTheWay);
    QFETCH(QString, inError);
    TScratchDirectory scratch;
    QVERIFY(scratch.IsReady());
    const QString samples = scratch.FilePath(QStringLiteral("samples"));
    TFiles installed = Samples();
    installed.remove(sampleMissing);
    QVERIFY(WriteAll(samples, installed));
    QString home = scratch.FilePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    if (fileInTheWay == QStringLiteral(".")) {
        home = QDir(home).filePath(QStringLiteral("file"));
        QVERIFY(Write(home, "a file"));
    } else if (!fileInTheWay.isEmpty()) {
        QVERIFY(Write(QDir(home).filePath(fileInTheWay), "a file"));
    }
    const QStringList homeBefore = EntriesIn(scratch.FilePath(QStringLiteral("home")));
    const QString folder = QDir(home).filePath(QStringLiteral("Siteherd"));
    const QString before = QDir::currentPath();

    const QString error = EnterUserFolder(folder, samples);

    QVERIFY2(error.startsWith(
                 QStringLiteral("Der Ordner \"%1\" kann nicht benutzt werden:\n").arg(folder)),
        qPrintable(error));
    QVERIFY2(error.contains(QString(inError).replace(QStringLiteral("%SAMPLES%"), samples)),
        qPrintable(error));
    QCOMPARE(QDir::currentPath(), before);
    QCOMPARE(EntriesIn(scratch.FilePath(QStringLiteral("home"))), homeBefore);
}

void TestStartFolder::listFolderBecomesTheCurrentDirectory_data()
{
    QTest::addColumn<QString>("list");           // as given, relative to the scratch directory
    QTest::addColumn<QString>("expectedFolder"); // relative to the scratch directory

    QTest::newRow("a name") << "SITEHERD.INI"
                            << ".";
    QTest::newRow("a relative path") << "lists/shops.ini"
                                     << "lists";
    QTest::newRow("a path with ..") << "lists/../other/x.ini"
                                    << "other";
    QTest::newRow("a full path") << "%SCRATCH%/lists/shops.ini"
                                 << "lists";
    // The folder cannot be entered; the list's full path still goes to the window, whose read
    // then fails as for any missing list.
    QTest::newRow("a missing folder") << "nowhere/shops.ini"
                                      << ".";
}

void TestStartFolder::listFolderBecomesTheCurrentDirectory()
{
    QFETCH(QString, list);
    QFETCH(QString, expectedFolder);
    TScratchDirectory scratch;
    QVERIFY(scratch.IsReady());
    QVERIFY(QDir().mkpath(scratch.FilePath(QStringLiteral("lists"))));
    QVERIFY(QDir().mkpath(scratch.FilePath(QStringLiteral("other"))));
    list.replace(QStringLiteral("%SCRATCH%"), scratch.Path());
    const QString expectedPath = QDir::cleanPath(QDir(scratch.Path()).absoluteFilePath(list));

    const QString path = EnterListFolder(list);

    QCOMPARE(path, expectedPath);
    QCOMPARE(Canonical(QDir::currentPath()), Canonical(scratch.FilePath(expectedFolder)));
}

// What a new user folder starts with must be a list the program reads, in the line ends it needs,
// and must name no real engine: pressing Start on the sample announces nothing anywhere.
void TestStartFolder::installedSampleListReads()
{
    const QString path = QStringLiteral(SITEHERD_SOURCE_DIR "/data/SITEHERD.INI");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));

    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(path), TSubmissionList::ReadOk);
    QVERIFY(list.EngineCount >= 1);
    QVERIFY(list.SiteCount >= 1);
    for (int engine = 1; engine <= list.EngineCount; ++engine) {
        const QUrl url(QString::fromLatin1(list.EngineUrls[engine]));
        QVERIFY2(url.host().endsWith(QStringLiteral(".example")), list.EngineUrls[engine]);
    }
    for (int site = 1; site <= list.SiteCount; ++site) {
        const QUrl url(QStringLiteral("http://") + QString::fromLatin1(list.Sites[site]));
        QVERIFY2(url.host().endsWith(QStringLiteral(".example")), list.Sites[site]);
    }
}

// Without HOME (a service, "env -i"), the home folder is the one the password database gives, not
// the root folder.
void TestStartFolder::homeFolderWithoutHome()
{
    const QByteArray home = qgetenv("HOME");
    const auto restore = qScopeGuard([&home] { qputenv("HOME", home); });
    const passwd* entry = ::getpwuid(::getuid());
    QVERIFY(entry && entry->pw_dir && *entry->pw_dir);
    const QString own = QFile::decodeName(entry->pw_dir);

    qunsetenv("HOME");
    QCOMPARE(HomeFolderPath(), own);
    QCOMPARE(UserFolderPath(), QDir::cleanPath(own + QStringLiteral("/Siteherd")));
    qputenv("HOME", "");
    QCOMPARE(UserFolderPath(), QDir::cleanPath(own + QStringLiteral("/Siteherd")));
    qputenv("HOME", "/home/somebody else");
    QCOMPARE(UserFolderPath(), QStringLiteral("/home/somebody else/Siteherd"));

    // With no home folder at all, the user is told, and nothing is made at the root.
    const QString error = EnterUserFolder(QString(), QStringLiteral("/nowhere"));
    QVERIFY2(error.contains(QStringLiteral("HOME ist nicht gesetzt")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestStartFolder)
#include "tst_StartFolder.moc"
