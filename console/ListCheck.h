#pragma once

// What --check says of a list: one line per warning the reader noted, as compilers say theirs
// ("shops.ini:7: warning: ..."), and the reason when the list cannot be used at all. The batch
// run says the same warnings before its first request.

#include <QString>
#include <QStringList>

#include <vector>

class TSubmissionList;
struct TListWarning;

// Exit statuses of --check.
namespace CheckExit {
inline constexpr int Clean = 0;
inline constexpr int Warnings = 1;
inline constexpr int Unusable = 2;
} // namespace CheckExit

// A count in words: "1 engine", "2 engines", "0 sites".
QString CountText(qint64 count, const char* noun);

// The lines of the warnings given: "line 4", "lines 2 and 3", "lines 2, 3 and 7".
QString LinesText(const std::vector<TListWarning>& warnings);

// A site that an engine receives as a query value, with more of it encoded than blanks and
// control bytes: where it stands, and the form the engines receive, in English.
struct TQueryValueNote {
    int Line = 0;
    QString Text;
};
std::vector<TQueryValueNote> QueryValueNotes(const TSubmissionList& list);

// What each IndexNow engine of the list will send, in English: its sites grouped into POSTs, one
// per host and per 10 000 sites, and the key file each host must hold. None for an engine that
// sends nothing.
std::vector<QString> IndexNowNotes(const TSubmissionList& list);

// "PATH:LINE: warning: TEXT", in English, without a line end.
QString WarningLine(const QString& path, const TListWarning& warning);

// Reads the list at path (empty: the default list in the current directory), prints its warnings
// on standard output and why it cannot be used on standard error, and returns the exit status:
// Unusable also when a line could not be written (a full disk, a closed pipe). With online, also
// fetches each key file the list's IndexNow engines need and says whether it holds the key (a
// file that does not is a warning). Says what each sitemap of the list and of sitemaps (--sitemap)
// holds: files always, addresses only with online.
int CheckList(const QString& path, bool online = false, const QStringList& sitemaps = {});
