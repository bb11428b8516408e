// Which POSTs an IndexNow engine's sites go out in, and which sites are not sent, with why.

#include "IndexNowBatches.h"

#include <QTest>

namespace {

// Sixteen characters of a-f and 0-9, so a key of the accepted form: a row that uses it gets no
// site set aside because of the key.
const QByteArray kKey = "8f3b2c9d41e7a6f0";

// A batch as a row writes it: "host key-file-url site,site,...".
QStringList Batches(const TIndexNowPlan& plan)
{
    // Turning the plan into text lets one comparison cover host, key file address, site numbers
    // and the order of the batches, and a failing row prints readable lines.
    QStringList batches;
    for (const TIndexNowBatch& batch : plan.Batches) {
        QStringList sites;
        for (const int site : batch.Sites)
            sites << QString::number(site);
        // Host and KeyFileUrl are joined as bytes and decoded in one go; the numbers are QStrings
        // already, so they are added after the decoding.
        batches << QString::fromUtf8(batch.Host + ' ' + batch.KeyFileUrl + ' ') + sites.join(u',');
    }
    return batches;
}

QString ReasonName(TNotAnnounceable reason)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point at a
    // reason added to the enum but not here.
    switch (reason) {
    case TNotAnnounceable::NotAbsoluteUrl:
        return QStringLiteral("not absolute");
    case TNotAnnounceable::OutsideKeyFolder:
        return QStringLiteral("outside");
    case TNotAnnounceable::NoKey:
        return QStringLiteral("no key");
    case TNotAnnounceable::KeyNotValid:
        return QStringLiteral("key not valid");
    case TNotAnnounceable::KeyLocationNotUrl:
        return QStringLiteral("key location no URL");
    }
    // Reached for a value without a case. The entry then reads "1 " with nothing after it and
    // matches no row.
    return {};
}

// The sites set aside as a row writes them: "site reason".
QStringList SetAside(const TIndexNowPlan& plan)
{
    // The entries keep the plan's order and are not sorted, so the rows fix that order too.
    QStringList setAside;
    for (const TSetAside& site : plan.SetAside)
        setAside << QString::number(site.Site) + u' ' + ReasonName(site.Reason);
    return setAside;
}

} // namespace

// Qt Test runs the slots in the order declared and calls plan() and reasonWords() once for each
// row of the function with the same name plus _data. tenThousandAndOne() has no such function and
// runs once.
class tst_IndexNowBatches : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void tenThousandAndOne();
    void reasonWords_data();
    void reasonWords();
};

void tst_IndexNowBatches::plan_data()
{
    // Each row must stream its values in this order and with exactly these types, because Qt Test
    // matches a value to its column by position and checks the type.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("keyLocation");
    QTest::addColumn<QByteArrayList>("sites"); // numbered from 1
    // A column of its own, so that a row can force a split with a handful of sites.
    QTest::addColumn<int>("perBatch");
    QTest::addColumn<QStringList>("batches");
    QTest::addColumn<QStringList>("setAside");

    const QByteArray rootFile = "https://shop.example/" + kKey + ".txt";
    // Held as an int because the perBatch column is one, and a streamed value must have its
    // column's type.
    const int bound = IndexNowBounds::MaxUrlsPerPost;
    // Sites are grouped by host, not by runs of neighbours, which would make four POSTs here.
    // shop.example comes first because its site 1 stands before site 2.
    QTest::newRow("two hosts interleaved: a POST each, in the order of their first sites")
        << kKey << QByteArray()
        << QByteArrayList { "https://shop.example/a", "https://blog.example/1",
               "https://shop.example/b", "https://blog.example/2" }
        << bound
        << QStringList { "shop.example " + rootFile + " 1,3",
               "blog.example https://blog.example/" + kKey + ".txt 2,4" }
        << QStringList();
    // Port 80 is http's own and drops out, and the host is put in lower case, so the three
    // spellings meet in shop.example. The key file is still named with https.
    QTest::newRow("http and https of one host in one POST")
        << kKey << QByteArray()
        << QByteArrayList { "https://shop.example/a", "http://shop.example/b",
               "http://SHOP.example:80/c" }
        << bound << QStringList { "shop.example " + rootFile + " 1,2,3" } << QStringList();
    // 8443 is not https's own port, so it stays part of the host and the two sites cannot share a
    // POST.
    QTest::newRow("another port is another host, its key file on that port")
        << kKey << QByteArray()
        << QByteArrayList { "https://127.0.0.1:8443/a", "https://127.0.0.1/b" } << bound
        << QStringList { "127.0.0.1:8443 https://127.0.0.1:8443/" + kKey + ".txt 1",
               "127.0.0.1 https://127.0.0.1/" + kKey + ".txt 2" }
        << QStringList();
    // Site 2 keeps its number although site 1 drops out: the numbers in a batch are those of the
    // list, not positions among the sites that go.
    QTest::newRow("sites that are no absolute address are set aside, the rest go")
        << kKey << QByteArray()
        << QByteArrayList { "www.shop.example/a.html", "https://shop.example/b",
               "ftp://shop.example/c", "//shop.example/d" }
        << bound << QStringList { "shop.example " + rootFile + " 2" }
        << QStringList { "1 not absolute", "3 not absolute", "4 not absolute" };
    // The folder is /catalog/ on shop.example. Site 3 has the path but another host, site 4 begins
    // with the folder's text but resolves to /d, and site 5 counts although it is http.
    QTest::newRow("KEYLOCATION: only its folder on its host")
        << kKey << QByteArray("https://shop.example/catalog/key.txt")
        << QByteArrayList { "https://shop.example/catalog/a.html", "https://shop.example/help/b",
               "https://blog.example/catalog/c", "https://shop.example/catalog/../d",
               "http://shop.example/catalog/sub/e" }
        << bound << QStringList { "shop.example https://shop.example/catalog/key.txt 1,5" }
        << QStringList { "2 outside", "3 outside", "4 outside" };
    // Both sites are still reported one by one, so a plan without batches tells why for each.
    QTest::newRow("no key: nothing goes")
        << QByteArray() << QByteArray()
        << QByteArrayList { "https://shop.example/a", "https://shop.example/b" } << bound
        << QStringList() << QStringList { "1 no key", "2 no key" };
    // Five characters, three below the least length of 8. The reason differs from that of an
    // absent key.
    QTest::newRow("a key of the wrong form: nothing goes")
        << QByteArray("short") << QByteArray() << QByteArrayList { "https://shop.example/a" }
        << bound << QStringList() << QStringList { "1 key not valid" };
    // A path without scheme and host gives no folder to compare sites with, so even a well-formed
    // site is set aside.
    QTest::newRow("KEYLOCATION no address: nothing goes")
        << kKey << QByteArray("/catalog/key.txt") << QByteArrayList { "https://shop.example/a" }
        << bound << QStringList() << QStringList { "1 key location no URL" };
    // With two per POST, sites 1 and 2 fill the first batch. Site 4 opens a new one for a.example,
    // which stands behind b.example's because site 3 came earlier; site 5 fills it and site 6
    // opens the fourth.
    QTest::newRow("the bound per POST: a host's next POST where its first site stands")
        << kKey << QByteArray()
        << QByteArrayList { "https://a.example/1", "https://a.example/2", "https://b.example/1",
               "https://a.example/3", "https://a.example/4", "https://a.example/5" }
        << 2
        << QStringList { "a.example https://a.example/" + kKey + ".txt 1,2",
               "b.example https://b.example/" + kKey + ".txt 3",
               "a.example https://a.example/" + kKey + ".txt 4,5",
               "a.example https://a.example/" + kKey + ".txt 6" }
        << QStringList();
    // Duplicates are not merged: both numbers appear, so each entry of the list can be accounted
    // for.
    QTest::newRow("a site named twice goes twice, as the list says")
        << kKey << QByteArray()
        << QByteArrayList { "https://shop.example/a", "https://shop.example/a" } << bound
        << QStringList { "shop.example " + rootFile + " 1,2" } << QStringList();
    // plan() then passes 1 and 0 as the numbers, an empty range, and both results must be empty.
    QTest::newRow("no sites") << kKey << QByteArray() << QByteArrayList() << bound << QStringList()
                              << QStringList();
}

void tst_IndexNowBatches::plan()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, keyLocation);
    QFETCH(QByteArrayList, sites);
    QFETCH(int, perBatch);
    QFETCH(QStringList, batches);
    QFETCH(QStringList, setAside);

    // Numbered from 1, as a list numbers its sites: entry 0 is never looked at.
    std::vector<QByteArray> numbered { "https://entry.zero/never" };
    // From here on site k stands at index k. If entry 0 were read after all, its host entry.zero
    // would turn up in the batches and fail the row.
    numbered.insert(numbered.end(), sites.begin(), sites.end());
    const TIndexNowPlan plan
        = PlanIndexNow({ key, keyLocation }, numbered, 1, int(sites.size()), perBatch);
    // The two comparisons together account for the sites: in the KEYLOCATION row 1 and 5 go, while
    // 2, 3 and 4 are set aside.
    QCOMPARE(Batches(plan), batches);
    QCOMPARE(SetAside(plan), setAside);
}

// The protocol's bound: 10 000 sites of one host go in one POST, the 10 001st in a second.
void tst_IndexNowBatches::tenThousandAndOne()
{
    // One empty entry takes index 0, so the loop's page-k lands at index k.
    std::vector<QByteArray> sites(1);
    for (int k = 1; k <= 10001; ++k)
        sites.push_back("https://shop.example/page-" + QByteArray::number(k) + ".html");
    // The number per POST is left out on purpose here: this call tests the default, where plan()
    // passes its own.
    const TIndexNowPlan plan = PlanIndexNow({ kKey, {} }, sites, 1, 10001);
    // QCOMPARE leaves the function when it fails, so the indexing below is reached only with two
    // batches.
    QCOMPARE(plan.Batches.size(), size_t(2));
    QCOMPARE(plan.Batches[0].Sites.size(), size_t(10000));
    // Count, first and last number stand in for comparing ten thousand entries.
    QCOMPARE(plan.Batches[0].Sites.front(), 1);
    QCOMPARE(plan.Batches[0].Sites.back(), 10000);
    QCOMPARE(plan.Batches[1].Sites, std::vector<int> { 10001 });
    QCOMPARE(plan.Batches[1].KeyFileUrl, plan.Batches[0].KeyFileUrl);
    QVERIFY(plan.SetAside.empty());
}

void tst_IndexNowBatches::reasonWords_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("keyLocation");
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");

    QTest::newRow("no absolute address") << kKey << QByteArray() << QByteArray("www.shop.example/")
                                         << QStringLiteral("keine absolute http(s)-URL")
                                         << QStringLiteral("not an absolute http(s) URL");
    // The text names the folder up to its last slash, without the file name key.txt.
    QTest::newRow("outside the folder, which it names")
        << kKey << QByteArray("https://shop.example/catalog/key.txt")
        << QByteArray("https://shop.example/help/")
        << QStringLiteral("außerhalb des Ordners der Schlüsseldatei https://shop.example/catalog/")
        << QStringLiteral("outside the key file's folder https://shop.example/catalog/");
    // This site is no absolute address either, yet the missing key is reported: the settings are
    // judged before the site.
    QTest::newRow("no key, whatever the site")
        << QByteArray() << QByteArray() << QByteArray("www.shop.example/")
        << QStringLiteral("keine Zeile KEY= für diese Suchmaschine")
        << QStringLiteral("no KEY= line for this engine");
    // Nine characters are long enough, so the underscore alone makes this key invalid.
    QTest::newRow("a key of the wrong form")
        << QByteArray("abc_defgh") << QByteArray() << QByteArray("https://shop.example/")
        << QStringLiteral("der Schlüssel hat nicht die Form des Protokolls (8 bis 128 Zeichen aus "
                          "a-z, A-Z, 0-9 und -)")
        << QStringLiteral("the key is not of the protocol's form (8 to 128 characters of a-z, A-Z, "
                          "0-9 and -)");
    QTest::newRow("KEYLOCATION no address")
        << kKey << QByteArray("shop.example/key.txt") << QByteArray("https://shop.example/")
        << QStringLiteral("KEYLOCATION= ist keine absolute http(s)-URL")
        << QStringLiteral("KEYLOCATION= is not an absolute http(s) URL");
}

void tst_IndexNowBatches::reasonWords()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, keyLocation);
    QFETCH(QByteArray, site);
    QFETCH(QString, german);
    QFETCH(QString, english);

    const TIndexNowSettings settings { key, keyLocation };
    const std::optional<TNotAnnounceable> reason = WhyNotAnnounceable(settings, site);
    // Must come before the dereferences below, since reading an empty optional is undefined
    // behaviour.
    QVERIFY(reason);
    // The settings go in again because the text for a site outside the folder has to name that
    // folder.
    QCOMPARE(NotAnnounceableText(*reason, settings, TLanguage::German), german);
    QCOMPARE(NotAnnounceableText(*reason, settings, TLanguage::English), english);
}

// Starts a QCoreApplication without a GUI, so the test needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_IndexNowBatches)
#include "tst_IndexNowBatches.moc"
