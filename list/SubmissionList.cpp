#include "SubmissionList.h"

#include "FileNames.h"
#include "IndexNowBatches.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kEndOfFile = 26; // Ctrl-Z: nothing from here on belongs to the file
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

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

// A section name that a writer most likely meant as SITES: the same letters in another case, or
// with blanks or tabs around them.
bool LooksLikeSites(QByteArrayView name)
{
    const QByteArray compact = RemoveChar('\t', RemoveChar(' ', name));
    return compact.compare("SITES", Qt::CaseInsensitive) == 0;
}

// A section name that a writer most likely meant as SITEMAPS: in another case, with blanks or tabs
// around it, or without its "S".
bool LooksLikeSitemaps(QByteArrayView name)
{
    const QByteArray compact = RemoveChar('\t', RemoveChar(' ', name));
    return name != QByteArrayView("SITEMAPS")
        && (compact.compare("SITEMAPS", Qt::CaseInsensitive) == 0
            || compact.compare("SITEMAP", Qt::CaseInsensitive) == 0);
}

// The setting of an IndexNow engine that a line which is none looks written for: "INDEXNOW",
// "KEY" or "KEYLOCATION" in another case, with "-" or "_" inside, or with ":" for "=" ("IndexNow=",
// "Key:", "KEY_LOCATION="); empty for any other line.
QByteArray LooksLikeSetting(const QByteArray& compact)
{
    const auto end
        = std::find_if(compact.begin(), compact.end(), [](char c) { return c == '=' || c == ':'; });
    if (end == compact.end())
        return {};
    const QByteArray word
        = RemoveChar('_', RemoveChar('-', compact.first(end - compact.begin()))).toUpper();
    if (word == "INDEXNOW" || word == "KEY" || word == "KEYLOCATION")
        return word;
    return {};
}

bool IsHttps(QByteArrayView address)
{
    return address.first(std::min<qsizetype>(address.size(), 8))
               .compare(QByteArrayView("https://"), Qt::CaseInsensitive)
        == 0;
}

TFileKind NotRegularFileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return TFileKind::Directory;
    if (S_ISFIFO(mode))
        return TFileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return TFileKind::Device;
    if (S_ISSOCK(mode))
        return TFileKind::Socket;
    return TFileKind::Other;
}

QString FileKindText(TFileKind kind, bool german)
{
    switch (kind) {
    case TFileKind::Directory:
        return german ? QStringLiteral("ein Verzeichnis") : QStringLiteral("a directory");
    case TFileKind::Fifo:
        return german ? QStringLiteral("eine Pipe (FIFO)") : QStringLiteral("a pipe (FIFO)");
    case TFileKind::Device:
        return german ? QStringLiteral("ein Gerät") : QStringLiteral("a device");
    case TFileKind::Socket:
        return german ? QStringLiteral("ein Socket") : QStringLiteral("a socket");
    case TFileKind::Other:
        break;
    }
    return german ? QStringLiteral("eine besondere Datei") : QStringLiteral("a special file");
}

// The bytes of a list file, or why they could not be had.
struct TFileContent {
    QByteArray Bytes;
    bool ReadToEnd = false; // false after a read error: Bytes then hold what came before it
    TListError Error;
};

// Why a path cannot be opened or read, from the system's error number.
TListError SystemError(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return { TListProblem::NotFound, 0, {} };
    return { TListProblem::NotReadable, 0, qt_error_string(error) };
}

// Only a regular file is read. Anything else fails before a byte is read: a pipe or a device may
// never end, or never send a byte, and nothing may keep the program waiting.
std::optional<TListError> RefuseUnlessRegular(const struct stat& status, qint64 maxBytes)
{
    if (!S_ISREG(status.st_mode))
        return TListError { TListProblem::NotRegularFile, 0, {},
            NotRegularFileKind(status.st_mode) };
    if (status.st_size > maxBytes)
        return TListError { TListProblem::TooLarge, 0, {} };
    return std::nullopt;
}

} // namespace

TOpenedFile OpenRegularFile(const QString& path, qint64 maxBytes)
{
    TOpenedFile opened;
    const QByteArray name = FileNameBytes(path);

    // Looked at before it is opened, so that no device is ever opened; and again once it is open,
    // through the descriptor, in case the path was swapped in between. Non-blocking, so that a
    // pipe swapped in then cannot hold the program in open() either.
    struct stat status { };
    if (::stat(name.constData(), &status) != 0) {
        opened.Error = SystemError(errno);
        return opened;
    }
    if (const std::optional<TListError> refused = RefuseUnlessRegular(status, maxBytes)) {
        opened.Error = *refused;
        return opened;
    }
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.Error = SystemError(errno);
        return opened;
    }
    if (::fstat(fd, &status) != 0) {
        opened.Error = SystemError(errno);
        ::close(fd);
        return opened;
    }
    if (const std::optional<TListError> refused = RefuseUnlessRegular(status, maxBytes)) {
        opened.Error = *refused;
        ::close(fd);
        return opened;
    }
    opened.Descriptor = fd;
    opened.Size = status.st_size;
    return opened;
}

namespace {

TFileContent ReadListFile(const QString& path)
{
    TFileContent content;
    const TOpenedFile opened = OpenRegularFile(path, TSubmissionList::MaxFileBytes);
    if (opened.Descriptor < 0) {
        content.Error = opened.Error;
        return content;
    }
    const int fd = opened.Descriptor;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    // The file may grow while it is read; one byte beyond the bound tells that it did.
    content.Bytes.resize(opened.Size + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == content.Bytes.size()) {
            if (filled > TSubmissionList::MaxFileBytes) {
                content.Bytes.clear();
                content.Error = { TListProblem::TooLarge, 0, {} };
                return content;
            }
            content.Bytes.resize(
                std::min<qsizetype>(filled * 2 + 4096, TSubmissionList::MaxFileBytes + 1));
        }
        const ssize_t got
            = ::read(fd, content.Bytes.data() + filled, size_t(content.Bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            content.Error = { TListProblem::NotReadable, 0, qt_error_string(errno) };
            content.Bytes.truncate(filled);
            return content;
        }
        if (got == 0)
            break;
        filled += got;
    }
    content.Bytes.truncate(filled);
    content.ReadToEnd = true;
    return content;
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

QString ListErrorText(const TListError& error, TLanguage language)
{
    const bool german = language == TLanguage::German;
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    switch (error.Problem) {
    case TListProblem::None:
        return {};
    case TListProblem::NotFound:
        return words("Die Datei wurde nicht gefunden.", "no such file");
    case TListProblem::NotReadable:
        return words("Die Datei kann nicht gelesen werden: %1.", "it cannot be read (%1)")
            .arg(error.Detail);
    case TListProblem::NotRegularFile:
        return words(
            "Das ist keine gewöhnliche Datei, sondern %1.", "it is not a regular file but %1")
            .arg(FileKindText(error.Kind, german));
    case TListProblem::TooLarge:
        return words("Die Datei ist größer als %1 MiB.", "it is larger than %1 MiB")
            .arg(TSubmissionList::MaxFileBytes / (1024 * 1024));
    case TListProblem::Empty:
        return words("Die Datei ist leer.", "it is empty");
    case TListProblem::LineTooLong:
        return words("Zeile %1 ist länger als %2 KiB.", "line %1 is longer than %2 KiB")
            .arg(error.Line)
            .arg(TSubmissionList::MaxLineBytes / 1024);
    case TListProblem::TooManyEngines:
        return words("Zeile %1: mehr als %2 Suchmaschinen.", "line %1: more than %2 engines")
            .arg(error.Line)
            .arg(TSubmissionList::MaxEngines);
    case TListProblem::TooManySites:
        return words("Zeile %1: mehr als %2 Seiten.", "line %1: more than %2 sites")
            .arg(error.Line)
            .arg(TSubmissionList::MaxSites);
    case TListProblem::NoEngineSection:
        return words("Keine Suchmaschine gefunden: vor [SITES] fehlt eine Zeile wie [Name].",
            "no engine: a line like [Name] must come before [SITES]");
    case TListProblem::NoUrlLine:
        return words("Keine Zeile URL= in einem Abschnitt einer Suchmaschine gefunden.",
            "no URL= line in an engine's section");
    case TListProblem::NoSitesSection:
        if (error.Line == 0)
            return words("Keine Zeile [SITES] gefunden.", "no [SITES] line");
        return words("Keine Zeile [SITES] gefunden. Zeile %1 lautet [%2]: SITES muss in "
                     "Großbuchstaben und ohne Leerzeichen zwischen den Klammern stehen.",
            "no [SITES] line; line %1 reads [%2], but SITES must be written in capitals "
            "without blanks between the brackets")
            .arg(error.Line)
            .arg(error.Detail);
    case TListProblem::OutOfMemory:
        return words("Zu wenig Speicher, um die Datei einzulesen.", "too little memory to read it");
    }
    return {};
}

QString ListErrorLine(const QString& path, const TListError& error)
{
    return path + QStringLiteral(": ") + ListErrorText(error);
}

// The state of one read. Lines are fed in file order; the reader decides what each one means and
// notes what looks unintended.
class TSubmissionList::TReader final {
    // The lines of the engine section in progress that give it settings; 0 for none.
    struct TSectionLines {
        int LastAddressLine = 0;    // the last URL= or INDEXNOW= line
        QString LastAddressKeyword; // its setting: "URL" or "INDEXNOW"
        int LastIndexNowLine = 0;
        int LastKeyLine = 0;
        int LastKeyLocationLine = 0;
    };

public:
    TReader(TSubmissionList& list, TListEncoding encoding)
        : m_list(list)
        , m_encoding(encoding)
    {
    }

    // Returns false when the line does not fit into the list's arrays; the read ends there.
    bool Line(QByteArrayView line, int number)
    {
        const QByteArrayView content = CleanLine(line);
        if (m_inSites)
            return Site(content, number);
        if (m_inSitemaps) {
            if (!content.startsWith('[')) {
                Sitemap(content, number);
                return true;
            }
            m_inSitemaps = false;
        }

        QByteArrayView urlCandidate = content;
        const bool sectionLine = content.contains('[') && content.contains(']');
        if (sectionLine) {
            const QByteArrayView name = SectionName(content);
            EndSection();
            if (name == QByteArrayView("SITES")) {
                m_inSites = true;
                m_sitesLine = number;
            } else if (name == QByteArrayView("SITEMAPS")) {
                m_inSitemaps = true;
            } else {
                if (m_engine == MaxEngines)
                    return Refuse(TListProblem::TooManyEngines, number);
                if (LooksLikeSites(name)) {
                    if (m_sitesLookalikeLine == 0) {
                        m_sitesLookalikeLine = number;
                        m_sitesLookalike = name.toByteArray();
                    }
                    Warn(TListWarningKind::SitesNearMiss, number, name);
                }
                if (LooksLikeSitemaps(name))
                    Warn(TListWarningKind::SitemapsNearMiss, number, name);
                ++m_engine;
                Written().EngineNames[m_engine] = name.toByteArray();
                Written().EngineUrls[m_engine].clear();
                Written().EngineSettings[m_engine] = {};
                m_metEngine = true;
                m_sectionLine = number;
                m_section = {};
                if (const int first = m_engineLines.value(name.toByteArray()); first > 0)
                    Warn(TListWarningKind::DuplicateEngine, number, name).OtherLine = first;
                else
                    m_engineLines.insert(name.toByteArray(), number);
            }
            urlCandidate = name;
        } else if ((content.startsWith('[') && !content.contains(']'))
            || (content.endsWith(']') && !content.contains('['))) {
            // The lines after it stay in the section before it: its next URL line is that
            // engine's.
            TListWarning& warning = Warn(TListWarningKind::BracketMissing, number, content);
            warning.Engine = CurrentEngine();
            m_bracketsAwaitingUrl.push_back(m_list.Warnings.size() - 1);
        }

        const QByteArray compact = RemoveChar('\t', RemoveChar(' ', urlCandidate));
        if (compact.startsWith("URL=")) {
            UrlLine(compact.sliced(4), number);
        } else if (!sectionLine && compact.startsWith("INDEXNOW=")) {
            IndexNowLine(compact.sliced(9), number);
        } else if (!sectionLine && compact.startsWith("KEY=")) {
            KeyLine(false, compact.sliced(4), number);
        } else if (!sectionLine && compact.startsWith("KEYLOCATION=")) {
            KeyLine(true, compact.sliced(12), number);
        } else if (const QByteArray upper = compact.left(4).toUpper();
                   upper == "URL=" || upper == "URL:") {
            Misspelt(TListWarningKind::MisspeltUrlLine, {}, content, number);
        } else if (const QByteArray setting
                   = sectionLine ? QByteArray() : LooksLikeSetting(compact);
                   !setting.isEmpty()) {
            Misspelt(setting == "INDEXNOW" ? TListWarningKind::MisspeltIndexNowLine
                                           : TListWarningKind::MisspeltKeyLine,
                setting, content, number);
        }
        return true;
    }

    // Whether the list is usable; if not, the reason is in the list's LastError.
    bool Complete()
    {
        EndSection();
        if (m_inSites && m_metUrl)
            WarnOfSitesNotAnnounceable();
        // A list that names sitemaps has its sites from them; its own may be none at all, and
        // then none of an earlier list's stand in for them.
        if (m_inSites && !m_list.Sitemaps.empty())
            Written().SiteCount = m_site;
        if (m_inSites && m_site == 0 && m_list.Sitemaps.empty())
            Warn(TListWarningKind::NoSites, m_sitesLine, {});
        if (!m_metEngine)
            return Refuse(TListProblem::NoEngineSection, 0);
        if (!m_metUrl)
            return Refuse(TListProblem::NoUrlLine, 0);
        if (!m_inSites) {
            Refuse(TListProblem::NoSitesSection, m_sitesLookalikeLine);
            m_list.LastError.Detail = AnsiToDisplay(m_sitesLookalike, m_encoding);
            return false;
        }
        return true;
    }

private:
    void UrlLine(const QByteArray& prefix, int number)
    {
        // A URL line before any section belongs to no engine: it is counted, stored nowhere.
        if (m_engine == 0) {
            Warn(TListWarningKind::UrlBeforeSection, number, {});
        } else {
            Written().EngineUrls[m_engine] = prefix;
            TEngineSettings& settings = Written().EngineSettings[m_engine];
            settings.Kind = TEngineKind::Get;
            settings.Endpoint.clear();
            AddressLine("URL", number);
            if (prefix.isEmpty())
                Warn(TListWarningKind::EmptyUrl, number, m_list.EngineNames[m_engine]);
            else if (HoldsControlBytes(prefix))
                Warn(TListWarningKind::EncodedBytes, number, prefix);
        }
        AddressMet("URL", number);
    }

    // An INDEXNOW= line: the engine's address, as a URL line's prefix is, and its kind.
    void IndexNowLine(const QByteArray& endpoint, int number)
    {
        if (m_engine == 0) {
            Warn(TListWarningKind::SettingBeforeSection, number, {}).Keyword
                = QStringLiteral("INDEXNOW");
        } else {
            // The later address line holds whole: no prefix stays beside the endpoint.
            Written().EngineUrls[m_engine].clear();
            TEngineSettings& settings = Written().EngineSettings[m_engine];
            settings.Kind = TEngineKind::IndexNow;
            settings.Endpoint = endpoint;
            AddressLine("INDEXNOW", number);
            m_section.LastIndexNowLine = number;
            if (HoldsControlBytes(endpoint))
                Warn(TListWarningKind::EncodedBytes, number, endpoint);
        }
        AddressMet("INDEXNOW", number);
    }

    // A further address line in a section: the later holds, and the list's writer should know.
    void AddressLine(const char* keyword, int number)
    {
        if (m_section.LastAddressLine > 0) {
            const QByteArray& name = m_list.EngineNames[m_engine];
            if (m_section.LastAddressKeyword == QLatin1String("URL")
                && QLatin1String(keyword) == QLatin1String("URL")) {
                Warn(TListWarningKind::SecondUrlLine, number, name).OtherLine
                    = m_section.LastAddressLine;
            } else {
                TListWarning& warning = Warn(TListWarningKind::SecondAddressLine, number, name);
                warning.OtherLine = m_section.LastAddressLine;
                warning.Keyword = QLatin1String(keyword);
                warning.Value = m_section.LastAddressKeyword;
            }
        }
        m_section.LastAddressLine = number;
        m_section.LastAddressKeyword = QLatin1String(keyword);
    }

    // An address line, in a section or before the first: it counts, and a section line that lost
    // its bracket before it learns where this address goes.
    void AddressMet(const char* keyword, int number)
    {
        Written().EngineCount = m_engine;
        m_metUrl = true;
        for (const size_t index : m_bracketsAwaitingUrl) {
            m_list.Warnings[index].OtherLine = number;
            if (QLatin1String(keyword) != QLatin1String("URL"))
                m_list.Warnings[index].Keyword = QLatin1String(keyword);
        }
        m_bracketsAwaitingUrl.clear();
    }

    // A KEY= or KEYLOCATION= line: the section's setting, to the engine whatever its kind; the
    // section's end says whether it serves.
    void KeyLine(bool keyLocation, const QByteArray& value, int number)
    {
        const QString keyword = keyLocation ? QStringLiteral("KEYLOCATION") : QStringLiteral("KEY");
        if (m_engine == 0) {
            Warn(TListWarningKind::SettingBeforeSection, number, {}).Keyword = keyword;
            return;
        }
        TEngineSettings& settings = Written().EngineSettings[m_engine];
        (keyLocation ? settings.KeyLocation : settings.Key) = value;
        int& last = keyLocation ? m_section.LastKeyLocationLine : m_section.LastKeyLine;
        if (last > 0) {
            TListWarning& warning
                = Warn(TListWarningKind::SecondKeyLine, number, m_list.EngineNames[m_engine]);
            warning.OtherLine = last;
            warning.Keyword = keyword;
        }
        last = number;
    }

    // A line that looks like a URL= line or an IndexNow setting but is none. Where the engine
    // takes that setting from instead is known when its section ends.
    void Misspelt(
        TListWarningKind kind, const QByteArray& keyword, QByteArrayView content, int number)
    {
        TListWarning& warning = Warn(kind, number, content);
        warning.Engine = CurrentEngine();
        warning.Keyword = QString::fromLatin1(keyword);
        if (m_engine > 0)
            m_misspeltInSection.push_back(m_list.Warnings.size() - 1);
    }

    // The section in progress has ended: an engine without a URL line of its own is said, and a
    // misspelt URL line in it learns where the engine's address comes from instead.
    void EndSection()
    {
        if (m_engine > 0 && m_sectionLine > 0) {
            if (m_section.LastAddressLine == 0)
                Warn(TListWarningKind::EngineWithoutUrl, m_sectionLine,
                    m_list.EngineNames[m_engine]);
            if (m_list.IsIndexNow(m_engine))
                WarnOfIndexNowSettings();
            else
                WarnOfUnusedKeys();
        }
        for (const size_t index : m_misspeltInSection) {
            TListWarning& warning = m_list.Warnings[index];
            if (warning.Kind == TListWarningKind::MisspeltKeyLine) {
                warning.OtherLine = warning.Keyword == QLatin1String("KEY")
                    ? m_section.LastKeyLine
                    : m_section.LastKeyLocationLine;
                continue;
            }
            warning.OtherLine = m_section.LastAddressLine;
            // A misspelt URL= line names the line it speaks of by its own name where that is
            // no URL= line.
            if (warning.Kind == TListWarningKind::MisspeltUrlLine)
                warning.Keyword = m_section.LastAddressKeyword == QLatin1String("INDEXNOW")
                    ? m_section.LastAddressKeyword
                    : QString();
        }
        m_misspeltInSection.clear();
        m_bracketsAwaitingUrl.clear();
        m_sectionLine = 0;
    }

    // What keeps the IndexNow engine whose section ends from sending, or what it sends unsafely.
    void WarnOfIndexNowSettings()
    {
        const TEngineSettings& settings = m_list.EngineSettings[m_engine];
        const QByteArray& name = m_list.EngineNames[m_engine];
        const int line = m_section.LastIndexNowLine;
        if (settings.Endpoint.isEmpty()) {
            // Skipped as an engine without an address: nothing else of it matters.
            Warn(TListWarningKind::EmptyEndpoint, line, name);
            return;
        }
        if (!IsHttps(settings.Endpoint))
            Warn(TListWarningKind::EndpointNotHttps, line, settings.Endpoint).Engine
                = CurrentEngine();
        if (m_section.LastKeyLine == 0)
            Warn(TListWarningKind::IndexNowWithoutKey, m_sectionLine, name);
        else if (!IsIndexNowKey(settings.Key))
            Warn(TListWarningKind::KeyNotValid, m_section.LastKeyLine, settings.Key).Engine
                = CurrentEngine();
        if (m_section.LastKeyLocationLine > 0) {
            if (!KeyFolderOf(settings.KeyLocation))
                Warn(TListWarningKind::KeyLocationNotUrl, m_section.LastKeyLocationLine,
                    settings.KeyLocation)
                    .Engine
                    = CurrentEngine();
            else if (!IsHttps(settings.KeyLocation))
                Warn(TListWarningKind::KeyLocationNotHttps, m_section.LastKeyLocationLine,
                    settings.KeyLocation);
        }
    }

    // KEY= and KEYLOCATION= lines in the section of an engine that sends one GET per site.
    void WarnOfUnusedKeys()
    {
        for (const auto& [line, keyword] : { std::pair(m_section.LastKeyLine, "KEY"),
                 std::pair(m_section.LastKeyLocationLine, "KEYLOCATION") }) {
            if (line > 0)
                Warn(TListWarningKind::KeyOutsideIndexNow, line, m_list.EngineNames[m_engine])
                    .Keyword
                    = QLatin1String(keyword);
        }
    }

    // Each site of this file that an IndexNow engine's key may not announce, once per engine that
    // takes part in a run and would send anything at all.
    void WarnOfSitesNotAnnounceable()
    {
        const int engines = std::min(m_list.EngineCount, m_engine);
        for (int n = 1; n <= engines; ++n) {
            if (!m_list.HasOwnAddress(n) || !m_list.IsIndexNow(n))
                continue;
            const TEngineSettings& engine = m_list.EngineSettings[size_t(n)];
            const TIndexNowSettings settings { engine.Key, engine.KeyLocation };
            // The engine's own warning says that none of its sites is sent.
            if (EngineProblem(settings))
                continue;
            const std::optional<TKeyFolder> folder
                = settings.KeyLocation.isEmpty() ? std::nullopt : KeyFolderOf(settings.KeyLocation);
            const QString name = AnsiToDisplay(m_list.EngineNames[size_t(n)], m_encoding);
            for (int k = 1; k <= m_site; ++k) {
                const std::optional<TNotAnnounceable> reason
                    = WhyNotAnnounceable(settings, m_list.Sites[size_t(k)]);
                if (!reason)
                    continue;
                TListWarning& warning = Warn(TListWarningKind::SiteNotAnnounceable,
                    m_list.SiteLines[size_t(k)], m_list.Sites[size_t(k)]);
                warning.Engine = name;
                if (*reason == TNotAnnounceable::OutsideKeyFolder && folder)
                    warning.Value = AnsiToDisplay(folder->Text, m_encoding);
            }
        }
    }

    // The engine whose section the reader is in, as the window shows it; none before the first.
    std::optional<QString> CurrentEngine() const
    {
        if (m_engine == 0)
            return std::nullopt;
        return AnsiToDisplay(m_list.EngineNames[m_engine], m_encoding);
    }

    void Sitemap(QByteArrayView content, int number)
    {
        if (content.isEmpty())
            return;
        m_list.Sitemaps.push_back(content.toByteArray());
        m_list.SitemapLines.push_back(number);
    }

    bool Site(QByteArrayView content, int number)
    {
        if (content.isEmpty())
            return true;
        if (m_site == MaxSites)
            return Refuse(TListProblem::TooManySites, number);
        ++m_site;
        Written().Sites[m_site] = content.toByteArray();
        m_list.SiteLines[m_site] = number;
        m_list.SiteLastMods[m_site].clear();
        Written().SiteCount = m_site;
        const QByteArray site = content.toByteArray();
        if (const int first = m_siteLines.value(site); first > 0)
            Warn(TListWarningKind::DuplicateSite, number, site).OtherLine = first;
        else
            m_siteLines.insert(site, number);
        if (HoldsControlBytes(content))
            Warn(TListWarningKind::EncodedBytes, number, content);
        return true;
    }

    static bool HoldsControlBytes(QByteArrayView text)
    {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 32 || byte == 127;
        });
    }

    TListWarning& Warn(TListWarningKind kind, int line, QByteArrayView detail)
    {
        TListWarning& warning = m_list.Warnings.emplace_back();
        warning.Kind = kind;
        warning.Line = line;
        warning.Detail = AnsiToDisplay(detail.toByteArray(), m_encoding);
        return warning;
    }

    // The list, about to be written: from its first entry on it holds this file's text.
    TSubmissionList& Written()
    {
        m_list.Encoding = m_encoding;
        return m_list;
    }

    bool Refuse(TListProblem problem, int line)
    {
        m_list.LastError = { problem, line, {} };
        return false;
    }

    TSubmissionList& m_list;
    const TListEncoding m_encoding;
    int m_engine = 0;
    int m_site = 0;
    bool m_metEngine = false;
    bool m_metUrl = false;
    bool m_inSites = false;
    bool m_inSitemaps = false;
    int m_sitesLine = 0;
    int m_sitesLookalikeLine = 0;
    QByteArray m_sitesLookalike;
    // The line of the engine section in progress (0: none), and its lines that give settings.
    int m_sectionLine = 0;
    TSectionLines m_section;
    // Warnings (by their place in the list's) that wait for a later line of the section.
    std::vector<size_t> m_misspeltInSection;
    std::vector<size_t> m_bracketsAwaitingUrl;
    QHash<QByteArray, int> m_siteLines;   // the line that named each site first
    QHash<QByteArray, int> m_engineLines; // the line that named each engine first
};

TSubmissionList::TSubmissionList()
    : EngineNames(MaxEngines + 1)
    , EngineUrls(MaxEngines + 1)
    , EngineSettings(MaxEngines + 1)
    , Sites(MaxSites + 1)
    , SiteLines(MaxSites + 1)
    , SiteLastMods(MaxSites + 1)
{
}

int TSubmissionList::LoadIniBytes(QByteArrayView bytes)
{
    LastError = {};
    Warnings.clear();
    try {
        return Load(bytes, true);
    } catch (const std::bad_alloc&) {
        LastError = { TListProblem::OutOfMemory, 0, {} };
        return ReadFailed;
    }
}

int TSubmissionList::LoadIniFile(const QString& path)
{
    LastError = {};
    Warnings.clear();
    try {
        const TFileContent content = ReadListFile(path);
        if (content.Error.Problem != TListProblem::None && content.Bytes.isEmpty()) {
            LastError = content.Error;
            return ReadFailed;
        }
        // After a read error the lines that came whole before it are still stored.
        const int result = Load(content.Bytes, content.ReadToEnd);
        if (result == ReadOk)
            Path = path;
        if (result == ReadFailed && LastError.Problem == TListProblem::None)
            LastError = content.Error;
        return result;
    } catch (const std::bad_alloc&) {
        LastError = { TListProblem::OutOfMemory, 0, {} };
        return ReadFailed;
    }
}

// Splits bytes into lines and hands them to a reader. readToEnd false: the bytes stop at a read
// error, so their last line may be cut short and is left out, and the read fails.
int TSubmissionList::Load(QByteArrayView bytes, bool readToEnd)
{
    // A read begins from the sites the last list named itself, never from the pages a run of it
    // joined from its sitemaps; and the sitemaps are only ever this file's.
    SiteCount = ListedSiteCount;
    Sitemaps.clear();
    SitemapLines.clear();
    const auto listed = qScopeGuard([this] { ListedSiteCount = SiteCount; });
    // A section's missing URL line is known only where the section ends; the warnings are told
    // in the order of their lines.
    const auto inLineOrder = qScopeGuard([this] {
        std::stable_sort(Warnings.begin(), Warnings.end(),
            [](const TListWarning& a, const TListWarning& b) { return a.Line < b.Line; });
    });
    if (const qsizetype end = bytes.indexOf(kEndOfFile); end >= 0) {
        bytes = bytes.first(end);
        readToEnd = true;
    }
    if (!readToEnd) {
        const auto lastEnd = std::find_if(bytes.rbegin(), bytes.rend(),
            [](char c) { return c == kCarriageReturn || c == kLineFeed; });
        bytes = bytes.first(bytes.rend() - lastEnd);
    } else if (bytes.isEmpty()) {
        LastError = { TListProblem::Empty, 0, {} };
        return ReadFailed;
    }

    TListEncoding encoding = TListEncoding::Windows1252;
    if (IsValidUtf8(bytes)) {
        encoding = TListEncoding::Utf8;
        if (bytes.startsWith(kByteOrderMark))
            bytes = bytes.sliced(kByteOrderMark.size());
    }

    TReader reader(*this, encoding);
    int number = 0;
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        const auto lineEnd = std::find_if(bytes.begin() + begin, bytes.end(),
            [](char c) { return c == kCarriageReturn || c == kLineFeed; });
        const qsizetype end = lineEnd - bytes.begin();
        ++number;
        if (end - begin > MaxLineBytes) {
            LastError = { TListProblem::LineTooLong, number, {} };
            return ReadFailed;
        }
        if (!reader.Line(bytes.sliced(begin, end - begin), number))
            return ReadFailed;
        // CR, LF and CR LF each end a line; the last line needs no end.
        begin = end + 1;
        if (end < bytes.size() && bytes[end] == kCarriageReturn && begin < bytes.size()
            && bytes[begin] == kLineFeed)
            ++begin;
    }
    if (!readToEnd)
        return ReadFailed;
    return reader.Complete() ? ReadOk : ReadFailed;
}
