/*
 * Fetches a list of pages several at a time and hands each result, with a hash of the body, to the
 * changed pages. Start queues Advance, which fills slots with checks; each exchange that ends
 * calls Settle, which reports the page and queues Advance again, until nothing is left and
 * Finished is emitted. Slots are reused from check to check, and the count per host rises in
 * Advance and falls in Settle.
 */
#include "PageChecks.h"

#include "HttpParsing.h"

#include <QTimer>

#include <utility>

struct TPageChecks::TSlot final : TExchangeEvents {
    explicit TSlot(TPageChecks& checks)
        : Checks(checks)
        , Exchange(*this)
        , Hash(QCryptographicHash::Sha256)
    {
        // The sink holds the slot's address, so a slot must not move; m_slots keeps pointers for
        // that reason.
        Exchange.BodySink = [this](QByteArrayView piece) { Hash.addData(piece); };
    }
    void Ended() override { Checks.Settle(*this); }

    TPageChecks& Checks;
    TExchange Exchange;
    QCryptographicHash Hash;
    qsizetype Check = -1; // the check under way; -1 for none
};

TPageChecks::TPageChecks(QObject* parent)
    : QObject(parent)
{
}

TPageChecks::~TPageChecks()
{
    // An exchange's end must not reach a half-destroyed object.
    m_aborted = true;
    // With m_aborted set, a Settle reached from here leaves m_pages alone, and the Advance it
    // queues is dropped with this object.
    for (const auto& slot : m_slots)
        slot->Exchange.Abort();
}

QByteArray TPageChecks::HashText(const QByteArray& digest)
{
    return "sha256:" + digest.toHex();
}

void TPageChecks::Start(TChangedPages& pages, QList<TPageCheckRequest> checks)
{
    if (m_running)
        return;
    m_pages = &pages;
    m_checks = std::move(checks);
    m_hosts.clear();
    for (const TPageCheckRequest& check : std::as_const(m_checks)) {
        const TUrlSplit split = SplitUrl(check.Url, 0);
        // The port is part of the key, so two ports of one host are bounded apart. URLs that do
        // not split share the empty key and one bound.
        m_hosts.push_back(split.Target
                ? split.Target->Host + ':' + QByteArray::number(split.Target->Port)
                : QByteArray());
    }
    m_taken.assign(size_t(m_checks.size()), false);
    m_next = 0;
    m_done = 0;
    m_perHost.clear();
    m_aborted = false;
    m_running = true;
    // From the loop: whoever started the checks connects to Finished first.
    QTimer::singleShot(0, this, &TPageChecks::Advance);
}

void TPageChecks::Abort()
{
    if (!m_running)
        return;
    m_aborted = true;
    for (const auto& slot : m_slots) {
        if (slot->Check >= 0)
            slot->Exchange.Abort();
    }
    // Needed when no exchange is under way, as no Settle would then lead to Finished.
    QTimer::singleShot(0, this, &TPageChecks::Advance);
}

void TPageChecks::Advance()
{
    if (!m_running)
        return;
    // Checks in list order; one whose host has its share of connections waits, the next goes.
    const auto busy = [this] {
        int count = 0;
        for (const auto& slot : m_slots)
            count += slot->Check >= 0 ? 1 : 0;
        return count;
    };
    while (!m_aborted && busy() < MaxAtOnce) {
        qsizetype take = -1;
        for (qsizetype i = m_next; i < m_checks.size(); ++i) {
            if (!m_taken[size_t(i)] && m_perHost.value(m_hosts[size_t(i)]) < MaxPerHost) {
                take = i;
                break;
            }
        }
        if (take < 0)
            break;
        TSlot* free = nullptr;
        for (const auto& slot : m_slots) {
            // Settle clears Check while the exchange is still ending, so its Running is asked as
            // well.
            if (slot->Check < 0 && !slot->Exchange.Running()) {
                free = slot.get();
                break;
            }
        }
        if (!free) {
            m_slots.push_back(std::make_unique<TSlot>(*this));
            free = m_slots.back().get();
            if (OnExchangeMade)
                OnExchangeMade(free->Exchange);
        }
        free->Check = take;
        free->Hash.reset();
        // Counted before Start, since Settle may run inside it and take the count down again.
        ++m_perHost[m_hosts[size_t(take)]];
        free->Exchange.RequestHeaderLines = m_checks[take].HeaderLines;
        // Marked taken before it starts: an exchange may end within Start.
        m_taken[size_t(take)] = true;
        // With pages on hosts a, a, a, b, the first pass takes 0, 1 and 3 and m_next stays at 2;
        // once 2 is taken, it jumps to 4.
        while (m_next < m_checks.size() && m_taken[size_t(m_next)])
            ++m_next;
        free->Exchange.Start(m_checks[take].Url);
    }
    if (busy() == 0 && (m_aborted || m_next >= m_checks.size())) {
        // Cleared before the signal, so that a handler of Finished can call Start.
        m_running = false;
        emit Finished();
    }
}

void TPageChecks::Settle(TSlot& slot)
{
    // Clearing Check as it is read makes a second end of the same check do nothing, so the host's
    // count falls once.
    const qsizetype check = std::exchange(slot.Check, -1);
    if (check < 0)
        return;
    --m_perHost[m_hosts[size_t(check)]];
    ++m_done;
    if (!m_aborted) {
        const TExchangeOutcome& outcome = slot.Exchange.Outcome();
        const QByteArray hash
            = outcome.End == TExchangeEnd::Success ? HashText(slot.Hash.result()) : QByteArray();
        m_pages->Checked(m_checks[check].Site, outcome, slot.Exchange.Header(), hash);
    }
    // The next page goes from the loop: this runs as the exchange ends.
    QTimer::singleShot(0, this, &TPageChecks::Advance);
}
