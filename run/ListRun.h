#pragma once

#include "ControlFileNames.h"
#include "ExchangeOutcome.h"
#include "IndexNowBatches.h"
#include "Language.h"
#include "PairFilter.h"
#include "SubmissionList.h"

#include <QByteArray>

#include <functional>
#include <vector>

class TChangedPages;
class TRunHistory;
class TRunResults;

// What every run over a list does with its pairs of engine and site, whichever run sends them:
// which pairs go (the pair filter, the engines without a prefix of their own), the URL and the
// control file name of each, which answers stand in a control file, and the record each pair
// leaves in the results. The window's run (TSubmissionRun, one pair at a time in list order) and
// the batch run (TParallelRun, several engines at once) both go through it; they differ only in
// how many exchanges are in flight and in what watches them.
class TListRun final {
public:
    TListRun(const TSubmissionList& list, TRunResults& results);

    // A pair as it stood when its submission began: a list opened meanwhile changes the arrays,
    // not the record of the pair in flight.
    struct TPair {
        int Engine = 0;
        int Site = 0;
        QByteArray EngineName;
        QByteArray EngineUrl;
        QByteArray SiteText;
        TListEncoding Encoding = TListEncoding::Windows1252;
        // The request URL: the engine's prefix followed by the site, the list's bytes.
        QByteArray Url;
        // Where its answer goes when control files are written: the pair's control file name,
        // numbered when another submission of this run holds it.
        QByteArray ControlFile;
    };

    // The pairs of the next run: those that filter admits (every pair without one). Returns how
    // many they are. Where unchanged pairs are left out (LeaveOutUnchanged), they are among them,
    // but Pairs() and NextSite pass them by.
    qint64 TakePairs(TPairFilter filter);
    // The runs from now on leave out every pair whose page pages finds unchanged since its
    // engine's last success, each with a row that says how that is known, in language; and the
    // history records what pages knows of each page. Pages must outlive those runs; none: every
    // pair goes, and the history records only the sitemap's <lastmod> of a page.
    void LeaveOutUnchanged(const TChangedPages* pages, TLanguage language = TLanguage::English)
    {
        m_changed = pages;
        m_changedLanguage = language;
    }
    // The pairs of the run taken that are left out as unchanged.
    qint64 UnchangedCount() const { return qint64(m_unchanged.size()); }
    // The run begins: the results start afresh with the pairs taken, named after the list, and
    // the control file names of the run with them. The pairs left out as unchanged are recorded
    // first.
    void Begin();
    // The run has returned, finished or stopped.
    void End();

    const TPairFilter& Pairs() const { return m_pairs; }
    // An engine whose pairs go out: one the list gives a prefix of its own. Every other engine's
    // pairs are recorded as skipped: its requests would go to the sites themselves, or to a prefix
    // an earlier list gave that number.
    bool Sends(int engine) const { return m_list.HasOwnPrefix(engine); }
    // An IndexNow engine whose sites go out: one with an INDEXNOW= address. Its sites go in POSTs
    // of many at once (BulkPlan), not one request each.
    bool SendsInBulk(int engine) const
    {
        return m_list.IsIndexNow(engine) && m_list.HasOwnAddress(engine);
    }
    // The POSTs of an IndexNow engine over the sites this run sends (a run over some pairs groups
    // the sites it has afresh), numbered as the list numbers them, and the sites set aside.
    TIndexNowPlan BulkPlan(int engine, int maxPerPost = IndexNowBounds::MaxUrlsPerPost) const;
    // The next site of the engine from site from on that the run sends; 0 when none is left.
    int NextSite(int engine, int from) const { return m_pairs.NextSite(m_list, engine, from); }

    // The pair as it stands now, at the start of its submission; its control file name is held
    // for it from now on, until its record says that no answer stands there.
    TPair PairAt(int engine, int site);

    // The end of a pair's exchange. Its answer stands in its control file when control files were
    // written and an answer came (a success or a failure; a time-out has no file).
    void Record(const TPair& pair, const TExchangeOutcome& outcome, bool controlFiles);
    // The pair's exchange ended without a record, since the pair is sent once more: whatever its
    // answer left under its control file name, the next answer replaces.
    void SendOnceMore(const TPair& pair);
    // A pair that was not sent, with the end that says why (Skipped, GivenUp, PauseTooLong).
    void RecordNotSent(int engine, int site, TExchangeEnd end, const QString& detail = {});

    // Where the runs from now on record their pairs besides the results; none: nowhere.
    void SetHistory(TRunHistory* history) { m_history = history; }
    // The end of the POST that carried a batch: each of its sites gets a row with that outcome.
    void RecordBatch(int engine, const TIndexNowBatch& batch, const TExchangeOutcome& outcome);
    // A batch whose key file does not hold the key: each of its sites is a row not sent, with
    // what was found (found, see KeyFileFound) and the key file's address as where it went last.
    void RecordKeyFileWrong(int engine, const TIndexNowBatch& batch, const QString& found,
        const QByteArray& keyFileUrl);
    // A site that the engine's key may not announce, with the reason in language.
    void RecordSetAside(int engine, const TSetAside& setAside, TLanguage language);
    // Every site of a batch not sent, for the reason given (GivenUp, PauseTooLong).
    void RecordBatchNotSent(
        int engine, const TIndexNowBatch& batch, TExchangeEnd end, const QString& detail);

    // Told of every record as the run adds it, with its number in the results.
    std::function<void(qint64 index)> OnRecord;

private:
    // The pair of engine and site as the list holds them now, its engine named by address.
    TPair PairOf(int engine, int site, const QByteArray& address) const;
    void Add(const TPair& pair, const TExchangeOutcome& outcome, const QByteArray& controlFile,
        TEngineKind kind = TEngineKind::Get);
    void AddBulk(int engine, int site, const TExchangeOutcome& outcome);
    // Records the pairs of the run taken that are left out as unchanged.
    void RecordUnchanged();

    struct TUnchanged {
        int Engine = 0;
        int Site = 0;
        QString Why;
    };

    const TSubmissionList& m_list;
    TRunResults& m_results;
    TPairFilter m_pairs;
    qint64 m_planned = 0;
    TControlFileNames m_controlFiles;
    TRunHistory* m_history = nullptr;
    const TChangedPages* m_changed = nullptr;
    TLanguage m_changedLanguage = TLanguage::English;
    std::vector<TUnchanged> m_unchanged;
};

// What the key file's exchange found, in language: empty when the file holds key; else what its
// answer held instead (KeyFileFoundText), or why no answer came ("connection refused").
QString KeyFileFound(const TExchangeOutcome& outcome, const QByteArray& body, const QByteArray& key,
    TLanguage language);
