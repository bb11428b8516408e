#pragma once

// The files around a batch run: the names it is given, the report's place beside the list and its
// control files, and what killed runs left in their folders.

#include <QString>

class TReportFile;
class TSubmissionList;

// Makes the folder of path the current directory. Returns 0, or the errno of the failure.
int EnterFolderOf(const QString& path);

// Why the report must not go where it would: it is the list itself (under any name), or, with
// controlFiles, a file in the list's folder that a control file of this run could be named. The
// run would overwrite one with the other. Empty when the report goes elsewhere.
QString ReportCollision(const TReportFile& report, const QString& listPath,
    const TSubmissionList& list, bool controlFiles);

// Removes what killed runs left in the current folder and in the report's: temporaries of the
// program's pattern that have not changed for longer than a live exchange can take
// (HttpBounds::StaleTemporaryMs).
void TidyTemporaries(const TReportFile& report);
