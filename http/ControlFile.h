#pragma once

#include "Exception.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

class TTemporaryFile;

// A control file that cannot be made or written: the message, and apart from it the name with
// the system's own words (for a record of why a submission failed).
class EControlFile final : public Exception {
public:
    EControlFile(const QString& message, QString detail)
        : Exception(message)
        , m_detail(std::move(detail))
    {
    }
    const QString& Detail() const { return m_detail; }

private:
    QString m_detail;
};

// A control file: the body of one answer, kept in the current directory under its name.
//
// The body goes into a temporary file of its own, created new in that directory, and is renamed
// over the name only once the body is complete. So whatever stands under the name before (a file,
// a link to a file elsewhere, a link to nowhere, a FIFO) is replaced and never opened or followed,
// and an answer cut short never stands under the name: the earlier file stays as it was. The
// directory is the one current when the body began, even if the current directory changes
// meanwhile.
class TControlFile final {
public:
    // Creates the temporary for a control file named name, the bytes of a file name. Raises
    // EControlFile when name is no plain file name (empty, "." or "..", with "/" or NUL, longer
    // than the directory allows), names a directory, or the system refuses to create the temporary.
    explicit TControlFile(const QByteArray& name);
    // Removes the temporary unless Commit has put it in place.
    ~TControlFile();
    TControlFile(const TControlFile&) = delete;
    TControlFile& operator=(const TControlFile&) = delete;

    // Appends bytes, all of them or none: a short or failed write (a full disk, a file size
    // limit) raises EControlFile.
    void Write(const QByteArray& bytes);

    // Closes the temporary and renames it over the name. Raises EControlFile when either fails; the
    // temporary is removed then, and what stood under the name stays.
    void Commit();

private:
    void CreateTemporary();
    [[noreturn]] void Fail(const QString& what, int error);
    void Discard();

    QByteArray m_name;
    int m_directory = -1;
    std::unique_ptr<TTemporaryFile> m_temporary;
    bool m_committed = false;
};

// A write past the file size limit raises SIGXFSZ, and a write into a pipe without a reader
// SIGPIPE; either ends the process by default. Ignored, they come back as the write's error
// (EFBIG, EPIPE), which fails that one control file instead.
void IgnoreWriteSignals();
