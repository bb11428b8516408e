/*
 * Checks which browser command DefaultBrowserCommand picks from $BROWSER, the mimeapps.list files
 * and the desktop entries, and that TGoToWeb really starts it. Before each test function and each
 * data row, init builds a fresh root directory and points the environment at it. A row then lists
 * the files to write there and the command expected back. Since rows are made before their root
 * exists, they write "@ROOT@" for it, which is replaced once the row runs.
 */
#include "GoToWeb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The default browser lookup against a desktop made up in a temporary directory: its own XDG
// folders, its own $BROWSER and a fake browser that writes down what it was given.
class TestGoToWeb : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaultBrowser_data();
    void defaultBrowser();
    void open_startsTheRegisteredBrowser();

private:
    // Writes file (relative to the fixture's root) with content; "@ROOT@" stands for the root.
    void Write(const QString& file, const QString& content);

    std::unique_ptr<QTemporaryDir> m_root;
    // The PATH found at the first init. Later calls build on this value, so the bin folders of
    // earlier roots do not pile up in front.
    QString m_path;
};

namespace {

const QUrl Address(QStringLiteral("https://siteherd.example/"));

// The text in more lands on the lines before Exec=, so it must end with its own newline, as
// "TryExec=nosuchbrowser\n" does.
QString Entry(const QString& exec, const QString& more = QString())
{
    return "[Desktop Entry]\nType=Application\nName=Herd Browser\n" + more + "Exec=" + exec + "\n";
}

// Lists other.desktop for the same type under Added Associations, ahead of the defaults, so a
// lookup that read the wrong group would come up with that id instead of ids.
QString Defaults(const QString& type, const QString& ids)
{
    return "[Added Associations]\n" + type + "=other.desktop;\n[Default Applications]\n" + type
        + "=" + ids + "\n";
}

} // namespace

void TestGoToWeb::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its files, so
    // nothing written for one row is there for the next.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QString root = m_root->path();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + "/etc-xdg"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + "/share"));
    // The row that writes config/herd-mimeapps.list depends on this name, which appears there in
    // lower case.
    qputenv("XDG_CURRENT_DESKTOP", "Herd");
    // A row may have set the variable, and the environment lasts for the whole process.
    qunsetenv("BROWSER");
    if (m_path.isNull())
        m_path = qEnvironmentVariable("PATH");
    qputenv("PATH", QFile::encodeName(root + "/bin:" + m_path));
    // The script prints each argument on a line of its own, so opened.txt shows how many it was
    // given as well as their text.
    Write("bin/herdbrowser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > @ROOT@/opened.txt\n");
}

// A failed QVERIFY in here marks the test as failed but returns only from Write; the caller
// carries on.
void TestGoToWeb::Write(const QString& file, const QString& content)
{
    const QString path = m_root->filePath(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Works on a copy because replace changes the string in place and content is const.
    out.write(QString(content).replace("@ROOT@", m_root->path()).toUtf8());
    out.close();
    // Only files under bin/ become executable; lists and desktop entries stay plain data.
    if (file.startsWith("bin/"))
        out.setPermissions(out.permissions() | QFile::ExeOwner);
}

void TestGoToWeb::defaultBrowser_data()
{
    QTest::addColumn<QString>("browserVariable");
    QTest::addColumn<QStringList>("files");   // pairs: path, content
    QTest::addColumn<QStringList>("command"); // program, then arguments; empty: no browser

    const QString url = Address.toString();
    const QString https = "x-scheme-handler/https";
    QTest::newRow("nothing registered") << QString() << QStringList() << QStringList();
    // The address takes the place of %s. The next row has no place holder, and there the address
    // is expected as an added last argument.
    QTest::newRow("$BROWSER with a place holder")
        << "herdbrowser --new-window %s" << QStringList()
        << QStringList { "herdbrowser", "--new-window", url };
    QTest::newRow("$BROWSER: first missing, second taken")
        << "nosuchbrowser:herdbrowser" << QStringList() << QStringList { "herdbrowser", url };
    QTest::newRow("$BROWSER before the desktop's default")
        << "herdbrowser"
        << QStringList { "config/mimeapps.list", Defaults(https, "other.desktop;"),
               "data/applications/other.desktop", Entry("herdbrowser --other %u") }
        << QStringList { "herdbrowser", url };
    // %U becomes the address, while %i, with no Icon key in the entry, must leave no argument
    // behind, not even an empty one.
    QTest::newRow("scheme handler of the user")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "herd.desktop;"),
               "data/applications/herd.desktop", Entry("herdbrowser %U %i") }
        << QStringList { "herdbrowser", url };
    // With no https handler listed, the text/html default is used. The quotes keep the path with
    // its space as one word, %u is filled in inside "--flag=", and "100%%" comes out as "100%".
    QTest::newRow("HTML handler of the system, quoted program path")
        << QString()
        << QStringList { "bin/herd browser", "#!/bin/sh\n", "share/applications/mimeapps.list",
               Defaults("text/html", "herd.desktop"), "share/applications/herd.desktop",
               Entry("\"@ROOT@/bin/herd browser\" --flag=%u \"100%%\"") }
        << QStringList { "@ROOT@/bin/herd browser", "--flag=" + url, "100%" };
    QTest::newRow("the desktop's own list first")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "nothere.desktop"),
               "config/herd-mimeapps.list", Defaults(https, "herd.desktop"),
               "share/applications/herd.desktop", Entry("herdbrowser") }
        << QStringList { "herdbrowser", url };
    QTest::newRow("user's list before the system's")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "user.desktop"),
               "etc-xdg/mimeapps.list", Defaults(https, "system.desktop"),
               "share/applications/user.desktop", Entry("herdbrowser --user"),
               "share/applications/system.desktop", Entry("herdbrowser --system") }
        << QStringList { "herdbrowser", "--user", url };
    // No file is written for gone.desktop, so the lookup has to move on to the second id in the
    // list.
    QTest::newRow("first listed entry not installed")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "gone.desktop;herd.desktop;"),
               "data/applications/herd.desktop", Entry("herdbrowser") }
        << QStringList { "herdbrowser", url };
    QTest::newRow("program missing")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "herd.desktop"),
               "data/applications/herd.desktop", Entry("nosuchbrowser %u") }
        << QStringList();
    // The Exec program exists here, yet the entry must be refused because the program named by
    // TryExec does not.
    QTest::newRow("TryExec missing")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults(https, "herd.desktop"),
               "data/applications/herd.desktop",
               Entry("herdbrowser %u", "TryExec=nosuchbrowser\n") }
        << QStringList();
    QTest::newRow("default for another type only")
        << QString()
        << QStringList { "config/mimeapps.list", Defaults("image/png", "herd.desktop"),
               "data/applications/herd.desktop", Entry("herdbrowser %u") }
        << QStringList();
}

void TestGoToWeb::defaultBrowser()
{
    QFETCH(QString, browserVariable);
    QFETCH(QStringList, files);
    QFETCH(QStringList, command);

    if (!browserVariable.isEmpty())
        qputenv("BROWSER", browserVariable.toUtf8());
    // Takes the list two at a time as path and content; the i + 1 bound keeps files[i + 1] within
    // the list.
    for (qsizetype i = 0; i + 1 < files.size(); i += 2)
        Write(files[i], files[i + 1]);
    for (QString& word : command)
        word.replace("@ROOT@", m_root->path());

    const std::optional<TBrowserCommand> found = DefaultBrowserCommand(Address);
    // An empty command means that no browser may be found, and BrowserAvailable has to agree with
    // the lookup. The message tests found before reading Program, since it is built even when the
    // optional is empty.
    if (command.isEmpty()) {
        QVERIFY2(!found, qPrintable("found " + (found ? found->Program : QString())));
        QVERIFY(!TGoToWeb().BrowserAvailable());
        return;
    }
    QVERIFY(found);
    // Putting the program in front of its arguments lets one comparison cover both, including the
    // number and order of arguments.
    QCOMPARE(QStringList { found->Program } + found->Arguments, command);
}

void TestGoToWeb::open_startsTheRegisteredBrowser()
{
    Write("config/mimeapps.list", Defaults("x-scheme-handler/https", "herd.desktop"));
    Write("data/applications/herd.desktop", Entry("herdbrowser %u"));

    TGoToWeb web;
    web.Url = Address.toString();
    QVERIFY(web.BrowserAvailable());
    QVERIFY(web.Open());

    QFile opened(m_root->filePath("opened.txt"));
    // The browser runs as a process of its own, so its output is polled for up to 10 seconds. The
    // size is tested too because the shell creates the file empty before printf fills it.
    QTRY_VERIFY_WITH_TIMEOUT(opened.exists() && opened.size() > 0, 10000);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The address and a single newline mean that the browser got exactly one argument.
    QCOMPARE(opened.readAll(), Address.toString().toUtf8() + "\n");
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestGoToWeb)
#include "tst_GoToWeb.moc"
