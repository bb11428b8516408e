#pragma once

#include "SubmissionList.h"

class TRunResults;

#include <functional>
#include <utility>

// The pairs of engine and site that a run sends: every pair of the list, or only those that a
// filter admits (the failed pairs of an earlier run). Engines and sites are numbered as the list
// numbers them.
class TPairFilter final {
public:
    TPairFilter() = default;
    explicit TPairFilter(std::function<bool(int engine, int site)> admits)
        : m_admits(std::move(admits))
    {
    }

    // A filter was given: not every pair goes.
    bool IsSet() const { return static_cast<bool>(m_admits); }
    bool Admits(int engine, int site) const { return !m_admits || m_admits(engine, site); }
    // The first site of the engine from site from on that is admitted; 0 when none is left.
    int NextSite(const TSubmissionList& list, int engine, int from) const;
    // How many pairs of the list are admitted.
    qint64 Count(const TSubmissionList& list) const;

private:
    std::function<bool(int, int)> m_admits;
};

// The pairs of a run's results that did not succeed, to send again from list: a pair of the list
// is admitted where its engine's name and address (TSubmissionList::AddressOf) and its site are
// still those of such a record, as list holds them when asked. Empty when every pair succeeded.
std::function<bool(int engine, int site)> FailedPairs(
    const TRunResults& results, const TSubmissionList& list);
