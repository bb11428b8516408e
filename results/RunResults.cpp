/*
 * Packs each submission into a fixed-size record whose texts are numbers into tables of distinct
 * values, and unpacks it for readers. Add interns the texts, writes the record and raises the
 * tallies; At and the single-field getters follow the numbers back. The numbers hold only for the
 * tables they were made with, so Clear drops records and tables together and puts back the
 * placeholder entries 0 that interning relies on. First URLs are not stored but rebuilt from
 * engine and site.
 */
#include "RunResults.h"

#include "AnsiText.h"
#include "SubmissionUrl.h"

#include <algorithm>
#include <limits>

// Bytes beyond 40 bits (a terabyte in one submission) are not expected; they saturate.
struct TRunResults::TRecord {
    quint32 Engine;
    quint32 Site;
    quint32 Extra;
    quint32 ControlFile; // in the table of bytes; 0: none
    quint32 Milliseconds;
    qint32 Status;
    quint32 BytesLow;
    quint8 BytesHigh;
    TExchangeEnd End;
    quint8 Encoding; // a TListEncoding
};

namespace {

// Stands in Tail for a URL kept whole, so that its key cannot meet that of a split one: a whole
// URL with text number 5 gets (5, kWholeUrl), while head 5 with an empty tail gets (5, 0).
constexpr quint32 kWholeUrl = std::numeric_limits<quint32>::max();
constexpr qint64 kMaxBytes = (qint64(1) << 40) - 1;

template <typename Text>
quint32 Intern(std::vector<Text>& table, QHash<Text, quint32>& index, const Text& text)
{
    // Empty text is number 0 without a lookup, so the table must already hold its empty entry 0;
    // otherwise the first real text would get 0 too.
    if (text.isEmpty())
        return 0;
    const auto found = index.constFind(text);
    if (found != index.constEnd())
        return found.value();
    const auto number = static_cast<quint32>(table.size());
    table.push_back(text);
    index.insert(text, number);
    return number;
}

} // namespace

TRunResults::TRunResults()
{
    // Asserted in a member because TRecord is private; a record that outgrows RecordBytes stops
    // the build.
    static_assert(sizeof(TRecord) <= RecordBytes);
    Clear();
}

// Defined where TRecord is complete, since deleting the chunks needs the whole type.
TRunResults::~TRunResults() = default;

void TRunResults::BeginRun(qint64 plannedPairs)
{
    Clear();
    m_plannedPairs = plannedPairs;
    m_running = true;
    ++m_runNumber;
}

void TRunResults::Clear()
{
    m_chunks.clear();
    m_count = 0;
    m_engines.clear();
    m_engineIndex.clear();
    // Entry 0 of the site and text tables is the empty one.
    m_sites.assign(1, QByteArray());
    m_siteIndex.clear();
    m_bytes.assign(1, QByteArray());
    m_bytesIndex.clear();
    m_words.assign(1, QString());
    m_wordsIndex.clear();
    // Entry 0 of these two tables holds only zeros, so a record without an extra is looked up like
    // one with it and leads to the first URL and empty words.
    m_lastUrls.assign(1, TLastUrl());
    m_lastUrlIndex.clear();
    m_extras.assign(1, TExtra());
    m_extraIndex.clear();
    m_totals = {};
}

void TRunResults::NameRun(const QString& listPath, const QDateTime& started)
{
    m_listPath = listPath;
    m_started = started;
}

void TRunResults::EndRun()
{
    m_running = false;
}

void TRunResults::Add(const QByteArray& engineName, const QByteArray& engineUrl,
    const QByteArray& site, const TExchangeOutcome& outcome, TListEncoding encoding,
    const QByteArray& controlFile, TEngineKind kind)
{
    // True when the chunks are exactly full, and at the start, when both sides are 0. Record 65536
    // opens the second chunk at slot 0.
    if (m_count == qint64(m_chunks.size()) * ChunkRecords)
        m_chunks.push_back(std::make_unique<TRecord[]>(ChunkRecords));
    TRecord& record = m_chunks.back()[m_count % ChunkRecords];

    record.Engine = InternEngine(engineName, engineUrl, encoding, kind);
    record.Encoding = static_cast<quint8>(encoding);
    record.Site = Intern(m_sites, m_siteIndex, site);
    record.ControlFile = InternBytes(controlFile);
    // An HTTP failure is told by its status and reason phrase; everything else by its words. A
    // server's phrase is taken as UTF-8 where it is that, else byte by byte as Windows-1252.
    const QString words = outcome.End == TExchangeEnd::HttpFailure
        ? AnsiToDisplay(outcome.StatusText,
            IsValidUtf8(outcome.StatusText) ? TListEncoding::Utf8 : TListEncoding::Windows1252)
        : outcome.Detail;
    // Needs the engine's number, so it comes after InternEngine. An empty LastUrl below counts as
    // this URL and costs no entry.
    const QByteArray firstUrl = FirstUrlOf(record.Engine, site);
    record.Extra = InternExtra(
        InternLastUrl(firstUrl, site, outcome.LastUrl.isEmpty() ? firstUrl : outcome.LastUrl),
        InternWords(words));
    // Negative times become 0, and those over 4,294,967,295 ms, about 49 days, stay at that value
    // instead of wrapping round.
    record.Milliseconds = static_cast<quint32>(
        std::clamp<qint64>(outcome.Milliseconds, 0, std::numeric_limits<quint32>::max()));
    record.Status = outcome.Status;
    const qint64 bytes = std::clamp<qint64>(outcome.BytesReceived, 0, kMaxBytes);
    // 5,000,000,000 bytes are kept as high 1 and low 705,032,704; BytesOf joins the two again.
    record.BytesLow = static_cast<quint32>(bytes & 0xFFFFFFFF);
    record.BytesHigh = static_cast<quint8>(bytes >> 32);
    record.End = outcome.End;
    ++m_count;

    // Taken only after InternEngine, whose push_back may move the engines. The branches raise both
    // tallies alike, so the totals stay the sum over the engines.
    TTally& tally = m_engines[record.Engine].Tally;
    switch (::OutcomeOf(outcome.End)) {
    case TOutcome::Success:
        ++tally.Done;
        ++m_totals.Done;
        break;
    case TOutcome::Failure:
        ++tally.Failed;
        ++m_totals.Failed;
        break;
    case TOutcome::TimeOut:
        ++tally.TimedOut;
        ++m_totals.TimedOut;
        break;
    case TOutcome::Skipped:
        ++tally.Skipped;
        ++m_totals.Skipped;
        break;
    case TOutcome::Unchanged:
        ++tally.Unchanged;
        ++m_totals.Unchanged;
        break;
    }
}

// The index must be at least 0 and below m_count. Index 70000 is slot 4464 of chunk 1.
const TRunResults::TRecord& TRunResults::RecordAt(qint64 index) const
{
    return m_chunks[index / ChunkRecords][index % ChunkRecords];
}

TRunResults::TResult TRunResults::At(qint64 index) const
{
    const TRecord& record = RecordAt(index);
    TResult result;
    result.Engine = static_cast<int>(record.Engine);
    result.EngineName = m_engines[record.Engine].Name;
    result.Site = m_sites[record.Site];
    result.Encoding = static_cast<TListEncoding>(record.Encoding);
    result.FirstUrl = FirstUrlOf(record.Engine, result.Site);
    result.LastUrl = LastUrlOf(record);
    result.Kind = m_engines[record.Engine].Kind;
    result.End = record.End;
    result.Outcome = ::OutcomeOf(record.End);
    result.Status = record.Status;
    result.Words = WordsOf(record);
    result.Milliseconds = record.Milliseconds;
    result.Bytes = BytesOf(index);
    result.ControlFile = m_bytes[record.ControlFile];
    return result;
}

int TRunResults::EngineOf(qint64 index) const
{
    return static_cast<int>(RecordAt(index).Engine);
}

TOutcome TRunResults::OutcomeOf(qint64 index) const
{
    return ::OutcomeOf(RecordAt(index).End);
}

TExchangeEnd TRunResults::EndOf(qint64 index) const
{
    return RecordAt(index).End;
}

int TRunResults::StatusOf(qint64 index) const
{
    return RecordAt(index).Status;
}

qint64 TRunResults::MillisecondsOf(qint64 index) const
{
    return RecordAt(index).Milliseconds;
}

qint64 TRunResults::BytesOf(qint64 index) const
{
    const TRecord& record = RecordAt(index);
    // Widened before the shift, since a quint8 would be promoted only to int and 32 bits is too
    // far to shift that.
    return qint64(record.BytesHigh) << 32 | record.BytesLow;
}

// The reference points into m_sites: an Add that brings a new site, or the next BeginRun, may
// invalidate it.
const QByteArray& TRunResults::SiteOf(qint64 index) const
{
    return m_sites[RecordAt(index).Site];
}

TListEncoding TRunResults::EncodingOf(qint64 index) const
{
    return static_cast<TListEncoding>(RecordAt(index).Encoding);
}

QString TRunResults::EngineDisplayName(int engine) const
{
    return AnsiToDisplay(m_engines[engine].Name, m_engines[engine].Encoding);
}

QString TRunResults::ReasonOf(qint64 index, TLanguage language) const
{
    const TRecord& record = RecordAt(index);
    const QString words = WordsOf(record);
    return ReasonText(
        record.End, record.Status, words, words, language, m_engines[record.Engine].Kind);
}

// The encoding is part of the key as well, so the same bytes in two encodings are two engines. It
// takes the low 8 bits and the kind those above: kind 1 with encoding 0 gives 256.
quint32 TRunResults::InternEngine(
    const QByteArray& name, const QByteArray& url, TListEncoding encoding, TEngineKind kind)
{
    // An IndexNow engine and a GET engine of the same name and address are two engines.
    const std::pair<std::pair<QByteArray, QByteArray>, int> key(
        { name, url }, int(encoding) | int(kind) << 8);
    const auto found = m_engineIndex.constFind(key);
    if (found != m_engineIndex.constEnd())
        return found.value();
    const auto number = static_cast<quint32>(m_engines.size());
    m_engines.push_back({ name, url, encoding, kind, {} });
    m_engineIndex.insert(key, number);
    return number;
}

quint32 TRunResults::InternBytes(const QByteArray& text)
{
    return Intern(m_bytes, m_bytesIndex, text);
}

quint32 TRunResults::InternWords(const QString& words)
{
    return Intern(m_words, m_wordsIndex, words);
}

quint32 TRunResults::InternLastUrl(
    const QByteArray& firstUrl, const QByteArray& site, const QByteArray& last)
{
    if (last == firstUrl)
        return 0;
    TLastUrl entry;
    // Splits at the last occurrence: for site "s1" and URL "go?u=s1&x=1" the position is 5, the
    // head "go?u=" and the tail "&x=1". An empty site would match anywhere, so such a URL is kept
    // whole.
    const qsizetype at = site.isEmpty() ? -1 : last.lastIndexOf(site);
    if (at >= 0) {
        // The parts around the site are the same for every site the engine sends on alike; a
        // part may be empty, so the entries are numbered apart from the "none" of entry 0.
        entry.AroundSite = true;
        entry.Head = InternBytes(last.left(at));
        entry.Tail = InternBytes(last.mid(at + site.size()));
    } else {
        entry.Head = InternBytes(last);
        entry.Tail = kWholeUrl;
    }
    const std::pair<quint32, quint32> key(entry.Head, entry.Tail);
    const auto found = m_lastUrlIndex.constFind(key);
    if (found != m_lastUrlIndex.constEnd())
        return found.value();
    const auto number = static_cast<quint32>(m_lastUrls.size());
    m_lastUrls.push_back(entry);
    m_lastUrlIndex.insert(key, number);
    return number;
}

quint32 TRunResults::InternExtra(quint32 lastUrl, quint32 words)
{
    if (lastUrl == 0 && words == 0)
        return 0;
    const std::pair<quint32, quint32> key(lastUrl, words);
    const auto found = m_extraIndex.constFind(key);
    if (found != m_extraIndex.constEnd())
        return found.value();
    const auto number = static_cast<quint32>(m_extras.size());
    m_extras.push_back({ lastUrl, words });
    m_extraIndex.insert(key, number);
    return number;
}

QByteArray TRunResults::LastUrlOf(const TRecord& record) const
{
    const TLastUrl& entry = m_lastUrls[m_extras[record.Extra].LastUrl];
    const QByteArray& site = m_sites[record.Site];
    if (m_extras[record.Extra].LastUrl == 0)
        return FirstUrlOf(record.Engine, site);
    // Tested before Tail serves as an index, since for a whole URL it holds kWholeUrl.
    if (!entry.AroundSite)
        return m_bytes[entry.Head];
    return m_bytes[entry.Head] + site + m_bytes[entry.Tail];
}

// Add compares the last URL with this result and stores 0 when they are equal, and LastUrlOf calls
// it again to turn that 0 back into a URL. It must therefore give the same answer for the same
// engine and site throughout a run.
QByteArray TRunResults::FirstUrlOf(quint32 engine, const QByteArray& site) const
{
    const TEngine& entry = m_engines[engine];
    return entry.Kind == TEngineKind::IndexNow ? entry.Url : SubmissionUrl(entry.Url, site);
}

QString TRunResults::WordsOf(const TRecord& record) const
{
    return m_words[m_extras[record.Extra].Words];
}

QString IsoTime(const QDateTime& moment)
{
    // ISODate writes no offset for a local time; giving the same moment a fixed offset makes
    // toString append it.
    return moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODate);
}
