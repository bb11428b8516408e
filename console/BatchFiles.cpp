#include "BatchFiles.h"

#include "ControlFileNames.h"
#include "FileNames.h"
#include "HttpClient.h"
#include "ReportFile.h"
#include "SubmissionList.h"
#include "TemporaryFiles.h"

#include <QDir>
#include <QHash>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray FolderOf(const QString& path)
{
    const QByteArray bytes = FileNameBytes(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int EnterFolderOf(const QString& path)
{
    return ::chdir(FolderOf(path).constData()) == 0 ? 0 : errno;
}

QString ReportCollision(const TReportFile& report, const QString& listPath,
    const TSubmissionList& list, bool controlFiles)
{
    struct stat listFile { };
    if (report.TargetExists() && ::stat(FileNameBytes(listPath).constData(), &listFile) == 0
        && SameFile(report.Target(), listFile))
        return QStringLiteral("it is the list itself");

    // A control file is put in place by renaming it over its name in the list's folder, as a
    // report is over its own: the same name there is the same file.
    struct stat reportFolder { };
    struct stat listFolder { };
    if (!controlFiles || report.Folder() < 0 || ::fstat(report.Folder(), &reportFolder) != 0
        || ::stat(FolderOf(listPath).constData(), &listFolder) != 0
        || !SameFile(reportFolder, listFolder))
        return {};
    const QByteArray& name = report.FileName();
    const QString refused
        = QStringLiteral("the run writes its control file %1 there").arg(QString::fromUtf8(name));
    // Every name the run may ask for, with how many of its pairs ask for it and the length of its
    // engine's part.
    struct TAsked {
        int Pairs = 0;
        qsizetype Stem = 0;
    };
    QHash<QByteArray, TAsked> asked;
    for (int n = 1; n <= list.EngineCount; ++n) {
        const QByteArray& engine = list.EngineNames[size_t(n)];
        const qsizetype stem = ControlFileStem(engine, list.Encoding).size();
        for (int k = 1; k <= list.SiteCount; ++k) {
            TAsked& name = asked[ControlFileName(engine, list.Sites[size_t(k)], list.Encoding)];
            ++name.Pairs;
            name.Stem = stem;
        }
    }
    if (asked.contains(name))
        return refused;
    // A name asked for by several pairs is numbered for all but one of them, and each number that
    // another name asked for already stands for goes to the next: the numbers of a name go up to
    // its pairs and the names asked for that look numbered like it.
    for (auto base = asked.cbegin(); base != asked.cend(); ++base) {
        if (base->Pairs < 2)
            continue;
        const std::optional<int> number = NumberOfName(name, base.key(), base->Stem);
        if (!number)
            continue;
        int most = base->Pairs;
        for (auto other = asked.cbegin(); other != asked.cend(); ++other) {
            if (NumberOfName(other.key(), base.key(), base->Stem))
                most += other->Pairs;
        }
        if (*number <= most)
            return refused;
    }
    return {};
}

void TidyTemporaries(const TReportFile& report)
{
    const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0) {
        RemoveStaleTemporaries(here, HttpBounds::StaleTemporaryMs);
        ::close(here);
    }
    if (report.Folder() >= 0)
        RemoveStaleTemporaries(report.Folder(), HttpBounds::StaleTemporaryMs);
}
