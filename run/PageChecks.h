#pragma once

// The pages a run that sends only what changed fetches before its first submission: several at a
// time, never more than a few connections to one host (the site's own server, not an engine, and
// it should notice no more than a visitor with a browser), each with every bound of an exchange.
// A body is hashed as it streams and never kept: a run over thousands of pages holds none of them.

#include "ChangedPages.h"
#include "Exchange.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class TPageChecks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPageChecks)

public:
    static constexpr int MaxAtOnce = 8;
    static constexpr int MaxPerHost = 2;

    explicit TPageChecks(QObject* parent = nullptr);
    ~TPageChecks() override;

    // Fetches every page of checks and tells pages what each brought; Finished is emitted when
    // all have ended (at once when there are none). Must not be called while checks run.
    void Start(TChangedPages& pages, QList<TPageCheckRequest> checks);
    // No further page is fetched; those under way end now.
    void Abort();
    bool Running() const { return m_running; }
    // Abort ended the last checks: not every page was checked.
    bool Aborted() const { return m_aborted; }
    // Pages fetched so far, and in all.
    qsizetype Done() const { return m_done; }
    qsizetype Total() const { return m_checks.size(); }

    // Each exchange, once made: tests set their seams here.
    std::function<void(TExchange& exchange)> OnExchangeMade;

    // How the history keeps a hash of a page's body: "sha256:" and the hex digits.
    static QByteArray HashText(const QByteArray& digest);

signals:
    void Finished();

private:
    struct TSlot;

    void Advance();
    void Settle(TSlot& slot);

    TChangedPages* m_pages = nullptr;
    QList<TPageCheckRequest> m_checks;
    std::vector<QByteArray> m_hosts; // of each check, as the per-host bound counts them
    std::vector<bool> m_taken;       // of each check: started
    qsizetype m_next = 0;
    qsizetype m_done = 0;
    QHash<QByteArray, int> m_perHost;
    std::vector<std::unique_ptr<TSlot>> m_slots;
    bool m_running = false;
    bool m_aborted = false;
};
