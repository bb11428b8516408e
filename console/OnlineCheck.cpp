/*
 * Fetches the key files of the list's IndexNow engines one at a time and records what was found.
 * FetchKeyFiles takes the addresses from an engine's plan, gives each to a new TFetch and compares
 * the body with the engine's key. TFetch makes the asynchronous exchange look like a plain call by
 * running an event loop until Ended.
 */
#include "OnlineCheck.h"

#include "Exchange.h"
#include "IndexNowKey.h"
#include "IndexNowList.h"
#include "SubmissionList.h"

#include <QEventLoop>

#include <set>

namespace {

// One GET, waited for in a loop of its own: --check has nothing else to do meanwhile.
class TFetch final : public TExchangeEvents {
public:
    TFetch()
        : m_exchange(*this)
    {
        m_exchange.KeepBody = true;
    }

    const TExchangeOutcome& Get(const QByteArray& url)
    {
        m_exchange.Start(url, std::nullopt);
        // The exchange may already be over when Start returns; a quit before exec has no effect,
        // so the loop would then wait for an end that has passed.
        if (m_exchange.Running())
            m_loop.exec();
        return m_exchange.Outcome();
    }
    QByteArray TakeBody() { return m_exchange.TakeBody(); }

    void Ended() override { m_loop.quit(); }

private:
    QEventLoop m_loop;
    // Declared after m_loop, so it is destroyed first and cannot call Ended on a loop that is
    // gone.
    TExchange m_exchange;
};

} // namespace

std::vector<TOnlineKeyFile> FetchKeyFiles(const TSubmissionList& list)
{
    std::vector<TOnlineKeyFile> found;
    for (int engine = 1; engine <= list.EngineCount; ++engine) {
        if (!list.IsIndexNow(engine) || !list.HasOwnAddress(engine))
            continue;
        const QByteArray& key = list.EngineSettings[size_t(engine)].Key;
        // Several batches can share one key file. The set is new for each engine, because another
        // engine may expect another key at the same address.
        std::set<QByteArray> fetched;
        for (const TIndexNowBatch& batch : IndexNowPlanOf(list, engine).Batches) {
            if (!fetched.insert(batch.KeyFileUrl).second)
                continue;
            TFetch fetch;
            const TExchangeOutcome outcome = fetch.Get(batch.KeyFileUrl);
            TOnlineKeyFile finding { engine, batch.KeyFileUrl, {} };
            // Only a whole answer tells what the file holds.
            if (outcome.End != TExchangeEnd::Success && outcome.End != TExchangeEnd::HttpFailure) {
                finding.Found = ReasonText(
                    outcome.End, outcome.Status, {}, outcome.Detail, TLanguage::English);
            } else {
                const TKeyFileCheck check
                    = CheckKeyFile(outcome.Status, outcome.StatusText, fetch.TakeBody(), key);
                if (!check.Holds())
                    finding.Found = KeyFileFoundText(check, TLanguage::English);
            }
            found.push_back(finding);
        }
    }
    return found;
}
