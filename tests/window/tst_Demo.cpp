/*
 * Checks the files in the demo folder against each other and against the program's own readers.
 * One test loads the list with TSubmissionList and compares its engines' ports with those that the
 * nginx config listens on; the other plays each sound through TSoundPlayer and expects no message.
 */
#include "SoundCues.h"
#include "SubmissionList.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QtTest>

// The demo that `make run` starts must hang together: its list reads, names the engines that its
// nginx config serves plus one port that it leaves free, and its four sounds play.
class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void list_namesTheDemoEngines();
    void sounds_play_data();
    void sounds_play();
};

namespace {

const QString Demo = QStringLiteral(SITEHERD_SOURCE_DIR "/demo");

// An unreadable file and an empty one both give empty bytes, so callers must check what they got.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestDemo::list_namesTheDemoEngines()
{
    const QString path = Demo + "/SITEHERD.INI";
    const QByteArray bytes = ReadAll(path);
    QVERIFY(!bytes.isEmpty());
    // Equal counts mean that each line feed has a carriage return before it.
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));

    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(path), TSubmissionList::ReadOk);
    QVERIFY(list.SiteCount >= 2);

    QSet<int> served;
    const QRegularExpression listen(QStringLiteral("listen 127\\.0\\.0\\.1:(\\d+);"));
    for (const auto& match :
        listen.globalMatch(QString::fromUtf8(ReadAll(Demo + "/nginx.conf.in"))))
        served << match.captured(1).toInt();
    // A set drops repeated ports, so this asks for three different ones; an unreadable config
    // gives none and fails here.
    QCOMPARE(served.size(), 3);

    QSet<int> listed;
    int offline = 0;
    // Engines are numbered from 1, so the last index is EngineCount itself.
    for (int engine = 1; engine <= list.EngineCount; ++engine) {
        const QUrl url(QString::fromLatin1(list.EngineUrls[engine]));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        listed << url.port();
        offline += !served.contains(url.port());
    }
    QCOMPARE(list.EngineCount, 4);
    // Together these checks pair them off: four engines less one offline leave three, which must
    // cover the three served ports, one each.
    QVERIFY(listed.contains(served));
    QCOMPARE(offline, 1);
}

void TestDemo::sounds_play_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : { "jipie.wav", "jip.wav", "ohoh.wav", "Timeout.wav" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestDemo::sounds_play()
{
    QFETCH(QString, name);
    QStringList messages;
    // The player reports trouble through this callback, so an empty list after playing means that
    // it had none to tell.
    TSoundPlayer player(Demo, [&](const QString& text) { messages << text; });
    player.PlayWavSound(name, true, false);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    QVERIFY(player.SoundAvailable());
}

// Nothing here shows a window, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDemo)
#include "tst_Demo.moc"
