// Feeds arbitrary bytes to the list reader, read after read into one list as the program does when
// the user opens list after list.
#include "SubmissionList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TSubmissionList list;
    const int result = list.LoadIniBytes(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    const bool resultKnown
        = result == TSubmissionList::ReadOk || result == TSubmissionList::ReadFailed;
    const bool countsInRange = list.EngineCount >= 0
        && list.EngineCount <= TSubmissionList::MaxEngines && list.SiteCount >= 0
        && list.SiteCount <= TSubmissionList::MaxSites;
    const bool arraysKept = list.EngineNames.size() == TSubmissionList::MaxEngines + 1
        && list.EngineUrls.size() == TSubmissionList::MaxEngines + 1
        && list.Sites.size() == TSubmissionList::MaxSites + 1;
    // A failed read says why; a good one leaves no reason behind.
    const bool reasonGiven
        = (result == TSubmissionList::ReadOk) == (list.LastError.Problem == TListProblem::None);
    if (!resultKnown || !countsInRange || !arraysKept || !reasonGiven)
        std::abort();
    return 0;
}
