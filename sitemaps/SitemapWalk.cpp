/*
 * Turns a list of sitemap sources into one ordered list of pages, by growing a tree of nodes whose
 * fetches happen outside. NextFetch hands out pending nodes along a cursor, Fetched parses and
 * records what came back, and Advance, run after each accepted answer, appends the next level once
 * the current one is complete. A node's status and the counters of pending and outstanding nodes
 * have to change together, because Finished judges by the counters alone. Sites and Accounts
 * follow the child links instead of the node order, so their order comes from the documents.
 */
#include "SitemapWalk.h"

#include <functional>

TSitemapWalk::TSitemapWalk(const QStringList& sources, qsizetype siteBound)
    : m_siteBound(siteBound)
{
    // The sources a, b, a give nodes 0 and 1 and m_roots 2. The roots have to be counted here,
    // before an index appends its children behind them.
    for (const QString& source : sources) {
        if (!m_bySource.contains(source))
            AddNode(source, {}, 1);
    }
    m_roots = int(m_nodes.size());
}

// Returns an index that stays valid, as nodes are only appended. The caller makes sure that source
// is not in m_bySource yet: a second insert would point it at the new node, and the first would
// never get its answer. A node past MaxLevels is not counted as pending, so nothing waits for it:
// a sitemap named by an index on level 3 stands on level 4 and stays TooDeep.
int TSitemapWalk::AddNode(const QString& source, const QString& namedBy, int level)
{
    TNode node;
    node.Account.Source = source;
    node.Account.NamedBy = namedBy;
    node.Account.Level = level;
    if (level > MaxLevels) {
        node.Account.Status = TSitemapStatus::TooDeep;
    } else {
        node.Account.Status = TSitemapStatus::Pending;
        ++m_pending;
    }
    const int index = int(m_nodes.size());
    m_nodes.push_back(std::move(node));
    m_bySource.insert(source, index);
    return index;
}

std::optional<QString> TSitemapWalk::NextFetch()
{
    // The cursor only moves forward, as no node becomes Pending again. Nodes that Advance appends
    // later lie at or behind the place where it stopped.
    while (m_cursor < qsizetype(m_nodes.size())
        && m_nodes[size_t(m_cursor)].Account.Status != TSitemapStatus::Pending)
        ++m_cursor;
    // Past the bound, pending nodes can still lie ahead until Advance marks them, so the flag is
    // asked as well.
    if (m_boundReached || m_cursor == qsizetype(m_nodes.size()))
        return std::nullopt;
    TSitemapAccount& account = m_nodes[size_t(m_cursor++)].Account;
    account.Status = TSitemapStatus::Fetching;
    --m_pending;
    ++m_outstanding;
    return account.Source;
}

void TSitemapWalk::Fetched(const QString& source, const TSitemapFetch& fetched)
{
    const auto found = m_bySource.constFind(source);
    // Only a node in Fetching is accepted, so m_outstanding drops once for each source handed out.
    if (found == m_bySource.cend()
        || m_nodes[size_t(*found)].Account.Status != TSitemapStatus::Fetching)
        return;
    TNode& node = m_nodes[size_t(*found)];
    TSitemapAccount& account = node.Account;
    --m_outstanding;
    if (!fetched.Ok) {
        account.Status = TSitemapStatus::FetchFailed;
        account.Detail = fetched.Error;
    } else {
        TSitemapDocument document = ReadSitemap(fetched.Bytes);
        account.Compressed = document.Compressed;
        account.Kind = document.Kind;
        account.Ignored = document.Ignored;
        // EntryCount and not the size of Entries: a document refused for too many entries has an
        // empty list, but its account can still tell how many it held.
        account.Entries = document.EntryCount;
        if (document.Refused()) {
            account.Status = TSitemapStatus::Refused;
            account.Refusal = document.Refusal;
            account.Detail = document.Detail;
        } else {
            account.Status = TSitemapStatus::Read;
            account.NewestLastMod = document.NewestLastMod;
            node.Entries = std::move(document.Entries);
            // Only distinct addresses count: with a bound of 2, the pages a, b and a again stay
            // within it, and a third address passes it.
            if (document.Kind == TSitemapKind::UrlSet) {
                for (const TSitemapEntry& entry : std::as_const(node.Entries))
                    m_sitesSeen.insert(entry.Loc);
                m_boundReached = m_boundReached || m_sitesSeen.size() > m_siteBound;
            }
        }
    }
    // Failures and refusals come here too, since one of them may be the last answer its level
    // waits for.
    Advance();
}

void TSitemapWalk::Advance()
{
    // Fetches under way are waited for even past the bound, so that their results enter the
    // accounts. Pending nodes hold the walk back only while they can still be handed out.
    if (m_outstanding > 0 || (m_pending > 0 && !m_boundReached))
        return;
    // The current level is complete, or the bound ends the walk: the indexes read on it name the
    // next level, in their order. Past the bound those are listed, not fetched, so that the
    // accounts say what was left.
    const qsizetype levelEnd = qsizetype(m_nodes.size());
    for (qsizetype i = m_levelBegin; i < levelEnd; ++i) {
        // A copy, since AddNode may reallocate m_nodes while the account is still needed. For the
        // same reason the node is looked up by index again at each use below.
        const TSitemapAccount account = m_nodes[size_t(i)].Account;
        if (account.Status != TSitemapStatus::Read || account.Kind != TSitemapKind::SitemapIndex)
            continue;
        for (const TSitemapEntry& entry : std::as_const(m_nodes[size_t(i)].Entries)) {
            // A sitemap already met is linked without a new node and keeps the level and NamedBy
            // of its first mention. This works at MaxSitemaps too, where only new addresses are
            // turned away.
            int child = m_bySource.value(entry.Loc, -1);
            if (child < 0) {
                if (qsizetype(m_nodes.size()) >= MaxSitemaps) {
                    ++m_nodes[size_t(i)].Account.NotFollowed;
                    continue;
                }
                child = AddNode(entry.Loc, account.Source, account.Level + 1);
            }
            m_nodes[size_t(i)].Children.append(child);
        }
    }
    m_levelBegin = levelEnd;
    if (m_boundReached) {
        // With m_pending at 0 Finished becomes true, though these nodes were never fetched.
        for (TNode& node : m_nodes) {
            if (node.Account.Status == TSitemapStatus::Pending)
                node.Account.Status = TSitemapStatus::SiteBoundReached;
        }
        m_pending = 0;
    }
}

// Visits each node once, depth-first, an index before its children. If root A names C and root B
// follows, the nodes lie as A, B, C but are visited as A, C, B. The visited marks also end a loop,
// such as an index that names itself.
template <typename Visit> void TSitemapWalk::InDocumentOrder(Visit visit) const
{
    std::vector<bool> visited(m_nodes.size(), false);
    const std::function<void(int)> walk = [&](int index) {
        if (visited[size_t(index)])
            return;
        visited[size_t(index)] = true;
        const TNode& node = m_nodes[size_t(index)];
        visit(node);
        for (int child : node.Children)
            walk(child);
    };
    for (int root = 0; root < m_roots; ++root)
        walk(root);
}

QList<TSitemapEntry> TSitemapWalk::Sites() const
{
    QList<TSitemapEntry> sites;
    // Positions, not pointers, as appending may move the elements of sites.
    QHash<QString, qsizetype> placeOf;
    InDocumentOrder([&](const TNode& node) {
        if (node.Account.Status != TSitemapStatus::Read
            || node.Account.Kind != TSitemapKind::UrlSet)
            return;
        for (const TSitemapEntry& entry : node.Entries) {
            const auto place = placeOf.constFind(entry.Loc);
            if (place == placeOf.cend()) {
                placeOf.insert(entry.Loc, sites.size());
                sites.append(entry);
                continue;
            }
            TSitemapEntry& first = sites[*place];
            // A repeat without a valid time changes nothing; a valid one replaces a missing or
            // older one. Text and time are taken together so that they keep describing the same
            // moment.
            if (entry.LastMod.isValid()
                && (!first.LastMod.isValid() || entry.LastMod > first.LastMod)) {
                first.LastMod = entry.LastMod;
                first.LastModText = entry.LastModText;
            }
        }
    });
    return sites;
}

QList<TSitemapAccount> TSitemapWalk::Accounts() const
{
    QList<TSitemapAccount> accounts;
    InDocumentOrder([&](const TNode& node) { accounts.append(node.Account); });
    return accounts;
}

QString AccountText(const TSitemapAccount& account, TLanguage language)
{
    const bool german = language == TLanguage::German;
    QString text;
    switch (account.Status) {
    case TSitemapStatus::Pending:
    case TSitemapStatus::Fetching:
        return german ? QStringLiteral("noch nicht gelesen") : QStringLiteral("not read yet");
    case TSitemapStatus::Refused:
        return (german ? QStringLiteral("abgelehnt: ") : QStringLiteral("refused: "))
            + RefusalText(account.Refusal, account.Detail, language);
    case TSitemapStatus::FetchFailed:
        return (german ? QStringLiteral("nicht geladen: ") : QStringLiteral("not fetched: "))
            + account.Detail;
    case TSitemapStatus::TooDeep:
        return german
            ? QStringLiteral("nicht gelesen: tiefer als %1 Ebenen verschachtelt")
                  .arg(TSitemapWalk::MaxLevels)
            : QStringLiteral("not read: nested deeper than %1 levels").arg(TSitemapWalk::MaxLevels);
    case TSitemapStatus::SiteBoundReached:
        return german ? QStringLiteral("nicht gelesen: schon vorher zu viele Seiten gefunden")
                      : QStringLiteral("not read: too many pages found before it");
    case TSitemapStatus::Read:
        break;
    }
    // A number and its noun, in the singular for one.
    const auto counted = [](qsizetype count, const char* one, const char* more) {
        // Zero takes the plural, as in "0 URLs". The nouns are decoded as UTF-8 because "Einträge"
        // is not ASCII.
        return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? one : more);
    };
    if (account.Kind == TSitemapKind::SitemapIndex)
        text = german
            ? QStringLiteral("Index von %1").arg(counted(account.Entries, "Sitemap", "Sitemaps"))
            : QStringLiteral("index of %1").arg(counted(account.Entries, "sitemap", "sitemaps"));
    else
        text = counted(account.Entries, "URL", "URLs");
    if (account.NewestLastMod.isValid())
        text += (german ? QStringLiteral(", neuestes lastmod ")
                        : QStringLiteral(", newest lastmod "))
            + account.NewestLastMod.toString(Qt::ISODate);
    if (account.Ignored > 0)
        text += german ? QStringLiteral(", %1 ohne brauchbares <loc> ausgelassen")
                             .arg(counted(account.Ignored, "Eintrag", "Einträge"))
                       : QStringLiteral(", %1 without a usable <loc> left out")
                             .arg(counted(account.Ignored, "entry", "entries"));
    if (account.NotFollowed > 0)
        text += german ? QStringLiteral(", %1 nicht verfolgt (mehr als %2 insgesamt)")
                             .arg(counted(account.NotFollowed, "Sitemap", "Sitemaps"))
                             .arg(TSitemapWalk::MaxSitemaps)
                       : QStringLiteral(", %1 not followed (more than %2 in all)")
                             .arg(counted(account.NotFollowed, "sitemap", "sitemaps"))
                             .arg(TSitemapWalk::MaxSitemaps);
    if (account.Compressed)
        text += QStringLiteral(", gzip");
    return text;
}
