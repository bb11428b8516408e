#include "SubmissionList.h"

#include <QFile>

namespace {

constexpr char kEndOfFile = 26; // Ctrl-Z: nothing from here on belongs to the file
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

QByteArrayView TrimControls(QByteArrayView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && IsBlankOrControl(s[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Trim, cut the comment, trim again: what is left is the line's content.
QByteArrayView CleanLine(QByteArrayView line)
{
    QByteArrayView content = TrimControls(line);
    const qsizetype hash = content.indexOf('#');
    if (hash >= 0)
        content = TrimControls(content.first(hash));
    return content;
}

// The name between the first "[" and the first "]" after it (or the end of the content).
QByteArrayView SectionName(QByteArrayView content)
{
    const qsizetype open = content.indexOf('[');
    const QByteArrayView afterOpen = content.sliced(open + 1);
    const qsizetype close = afterOpen.indexOf(']');
    return close >= 0 ? afterOpen.first(close) : afterOpen;
}

} // namespace

QByteArray RemoveChar(char c, QByteArrayView s)
{
    QByteArray result;
    result.reserve(s.size());
    for (const char byte : s) {
        if (byte != c)
            result.append(byte);
    }
    return result;
}

// The state of one read. Lines are fed in file order; the reader decides what each one means.
class TSubmissionList::TReader final {
public:
    explicit TReader(TSubmissionList& list)
        : m_list(list)
    {
    }

    // Returns false when the line does not fit into the list's arrays; the read ends there.
    bool Line(QByteArrayView line)
    {
        const QByteArrayView content = CleanLine(line);
        if (m_inSites)
            return Site(content);

        QByteArrayView urlCandidate = content;
        if (content.contains('[') && content.contains(']')) {
            const QByteArrayView name = SectionName(content);
            if (name == QByteArrayView("SITES")) {
                m_inSites = true;
            } else {
                if (m_engine == MaxEngines)
                    return false;
                ++m_engine;
                m_list.EngineNames[m_engine] = name.toByteArray();
                m_metEngine = true;
            }
            urlCandidate = name;
        }

        const QByteArray compact = RemoveChar('\t', RemoveChar(' ', urlCandidate));
        if (compact.startsWith("URL=")) {
            // A URL line before any section belongs to no engine: it is counted, stored nowhere.
            if (m_engine > 0)
                m_list.EngineUrls[m_engine] = compact.sliced(4);
            m_list.EngineCount = m_engine;
            m_metUrl = true;
        }
        return true;
    }

    bool Complete() const { return m_metEngine && m_metUrl && m_inSites; }

private:
    bool Site(QByteArrayView content)
    {
        if (content.isEmpty())
            return true;
        if (m_site == MaxSites)
            return false;
        ++m_site;
        m_list.Sites[m_site] = content.toByteArray();
        m_list.SiteCount = m_site;
        return true;
    }

    TSubmissionList& m_list;
    int m_engine = 0;
    int m_site = 0;
    bool m_metEngine = false;
    bool m_metUrl = false;
    bool m_inSites = false;
};

namespace {

// Splits bytes into lines as the list format defines them: a line ends at CR, an LF right after
// that CR belongs to the same line end, and an LF anywhere else is an ordinary byte. Byte 26 ends
// the file. Bytes may arrive in pieces of any size.
class TLineSplitter final {
public:
    // Feeds the next piece; calls onLine for every complete line. Returns false if onLine refused a
    // line or the end-of-file byte was met (check Ended() to tell which).
    template <typename OnLine> bool Feed(QByteArrayView piece, OnLine&& onLine)
    {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (m_afterCarriageReturn) {
                m_afterCarriageReturn = false;
                if (c == kLineFeed)
                    continue;
            }
            if (c == kEndOfFile) {
                m_ended = true;
                return true;
            }
            if (c == kCarriageReturn) {
                m_afterCarriageReturn = true;
                m_hasLine = false;
                const bool accepted = onLine(QByteArrayView(m_line));
                m_line.clear();
                if (!accepted)
                    return false;
                continue;
            }
            m_line.append(c);
            m_hasLine = true;
        }
        return true;
    }

    // The last line of the file needs no line end.
    template <typename OnLine> bool Finish(OnLine&& onLine)
    {
        if (!m_hasLine)
            return true;
        m_hasLine = false;
        return onLine(QByteArrayView(m_line));
    }

    bool Ended() const { return m_ended; }

private:
    QByteArray m_line;
    bool m_hasLine = false;
    bool m_afterCarriageReturn = false;
    bool m_ended = false;
};

} // namespace

TSubmissionList::TSubmissionList()
    : EngineNames(MaxEngines + 1)
    , EngineUrls(MaxEngines + 1)
    , Sites(MaxSites + 1)
{
}

int TSubmissionList::LoadIniBytes(QByteArrayView bytes)
{
    TReader reader(*this);
    TLineSplitter splitter;
    const auto onLine = [&reader](QByteArrayView line) { return reader.Line(line); };
    if (!splitter.Feed(bytes, onLine) || !splitter.Finish(onLine))
        return ReadFailed;
    return reader.Complete() ? ReadOk : ReadFailed;
}

int TSubmissionList::LoadIniFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadFailed;

    // Read in pieces so that a read error keeps what came before it, as the lines are stored.
    constexpr qint64 kPieceSize = 64 * 1024;
    TReader reader(*this);
    TLineSplitter splitter;
    const auto onLine = [&reader](QByteArrayView line) { return reader.Line(line); };
    while (!splitter.Ended()) {
        const QByteArray piece = file.read(kPieceSize);
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return ReadFailed;
            break;
        }
        if (!splitter.Feed(piece, onLine))
            return ReadFailed;
    }
    if (!splitter.Finish(onLine))
        return ReadFailed;
    return reader.Complete() ? ReadOk : ReadFailed;
}
