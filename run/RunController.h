#pragma once

#include "ListRun.h"
#include "PairFilter.h"
#include "RunState.h"
#include "SubmissionList.h"
#include "WindowOperations.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// The submission run: every site of the list to every engine the list counts, engine after engine
// and within an engine site after site, one submission at a time.
//
// The run works on the window's thread. It hands each pair to its submission step (the single
// submission's AddUrl), which returns when the submission has ended. Which pairs go, and the
// record of a pair not sent, are the list run's (TListRun), as in the batch run. Messages are
// pumped only at the moments MessagePump.h names; only then can the user's Stop, a newly opened
// list or a changed option reach the run. Stop only clears Running; the run notices before its next
// submission.
class TRunController final {
public:
    // One submission: the request URL (the list's bytes) and the name of its control file (as
    // the file system stores it).
    using TAddUrl = std::function<void(const QByteArray& url, const QByteArray& controlFileName)>;

    // One POST of an IndexNow engine's sites (the key file fetched first), recorded and counted
    // for each site it carries; returns when it has ended.
    using TSendBatch = std::function<void(int engine, const TIndexNowBatch& batch)>;

    TRunController(TSubmissionList& list, TRunState& state, TRunCarrier carrier, TListRun& listRun,
        TAddUrl addUrl);

    // Carries out a whole run and returns when it has ended or has been stopped. A site count that
    // no counter can show leaves by exception before anything changed.
    void BtnStartClick();

    // Ends the run before its next submission and brings the buttons back to idle; during a run,
    // Start comes back only once the submission in flight has ended. The run runs it itself at its
    // natural end.
    void BtnStopClick();

    // True while BtnStartClick is on the stack, including the wait for a stopped run's last
    // submission.
    bool Active() const { return m_startActive; }

    // The next run sends only the pairs for which include(engine, site) holds (numbers as the list
    // counts them), and the gauge counts those; the run after it sends every pair again.
    void OnlyPairs(std::function<bool(int engine, int site)> include)
    {
        m_pairs = TPairFilter(std::move(include));
    }

    // What each pair of the run does; tests put a stand-in here.
    void SetSubmissionStep(TAddUrl addUrl) { m_addUrl = std::move(addUrl); }
    // What each batch of an IndexNow engine does. Without one, such an engine's pairs are
    // skipped, as those of an engine without an address.
    void SetBatchStep(TSendBatch sendBatch) { m_sendBatch = std::move(sendBatch); }

    // The numbers of the engine and the site of the pair in progress (0 before the first).
    int CurrentEngine() const { return m_engine; }
    int CurrentSite() const { return m_site; }

private:
    // An IndexNow engine's sites in list order: a batch goes when the run reaches its first site,
    // and counts for each of its sites. Returns false when the run was stopped meanwhile.
    bool RunBulkEngine(int engine, int& skipped);

    TSubmissionList& m_list;
    TRunState& m_state;
    TRunCarrier m_carrier;
    TListRun& m_listRun;
    TAddUrl m_addUrl;
    TSendBatch m_sendBatch;
    TPairFilter m_pairs;
    bool m_startActive = false;
    bool m_startWaits = false; // Start to be enabled when the stopped run has returned
    int m_engine = 0;
    int m_site = 0;
};
