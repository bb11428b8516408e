#pragma once

// Where a report (the CSV of a run) goes, and how it gets there whole or not at all. The batch
// run's --report and the window's "Speichern unter..." both write through it.
//
// What the name stands for decides how it is written:
// - A new name, or a regular file (also one reached through symbolic links): the report goes into
//   a temporary in the file's folder (TemporaryFiles.h), is flushed to its disk, and is renamed
//   over the file only once every byte is written. A report cut short by a full disk or a file
//   size limit never stands under the name; the earlier file stays as it was. The new file keeps
//   the old one's permissions.
// - Anything else that exists (a device such as /dev/null or /dev/full, a FIFO, standard output
//   under another name such as /dev/stdout or /dev/fd/1, whatever that is: a pipe, a terminal, a
//   file the shell opened): written in place, as the shell's ">" writes it. Renaming a file over
//   such a name would destroy what the name stands for and leave the reader with nothing.
// Every write, the final flush and the sync are checked; a failure keeps the system's error number,
// for the caller to say in its language.

#include "Language.h"
#include "ResultsCsv.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

#include <sys/stat.h>

class TRunResults;
class TTemporaryFile;

class TReportFile final : public QIODevice {
    Q_DISABLE_COPY_MOVE(TReportFile)

public:
    TReportFile();
    // Removes a temporary that was not put in place.
    ~TReportFile() override;

    // Looks at what name (as FileNameText gives it) stands for, and makes sure that the report can
    // go there: a target written in place is opened now (a FIFO waits here for its reader, as
    // the shell's ">" does, unless told not to wait); for a file, a temporary is made and removed
    // again in its folder. "-" is standard output. False, with the reason in ErrorNumber, when it
    // cannot.
    bool Prepare(const QString& name);
    // A window cannot wait for a reader that may never come: a FIFO that nobody reads at Prepare
    // is then refused (ENXIO) instead.
    void SetWaitForReader(bool wait) { m_waitForReader = wait; }

    // Opens the report for writing: the temporary of a file is made now. Write the CSV through
    // the QIODevice, then Commit.
    bool Begin();

    // Ends the report: flushes and syncs it, and renames a file's temporary over its name; closes
    // the device. False, with the reason in ErrorNumber, when any step failed, and then nothing
    // cut short stands under the name.
    bool Commit();

    // Gives up a report begun: its temporary goes, the file stays as it was.
    void Cancel();

    // The errno of the first failure; 0 when there was none.
    int ErrorNumber() const { return m_error; }
    QString ErrorText(TLanguage language) const;

    // The report is the program's standard output, under "-" or another name: lines meant for the
    // reader of standard output would end up in the CSV.
    bool IsStandardOutput() const { return m_standardOutput; }

    // What stands at the target now, as its name leads to it: whether anything does, and what.
    bool TargetExists() const { return m_exists; }
    const struct stat& Target() const { return m_target; }
    // For a file: its folder (an open descriptor) and its name there, links followed.
    int Folder() const { return m_folder; }
    const QByteArray& FileName() const { return m_fileName; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool Fail(int error);
    bool OpenInPlace(const QByteArray& path, bool throughProc);
    void CloseAll();

    int m_error = 0;
    int m_inPlace = -1; // the descriptor written in place
    bool m_standardOutput = false;
    bool m_exists = false;
    struct stat m_target { };
    int m_folder = -1;
    QByteArray m_fileName;
    bool m_waitForReader = true;
    std::unique_ptr<TTemporaryFile> m_temporary;
};

// The results as CSV (WriteResultsCsv) at name, through a TReportFile, as the window saves them:
// without waiting for a FIFO's reader. Returns the reason in language when it could not, or an
// empty string.
QString SaveResultsReport(const TRunResults& results, const QString& name, TLanguage language,
    TCsvForm form = TCsvForm::Comma);
