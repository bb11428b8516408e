#pragma once

// The program's temporary files. A control file and a report are written under a name of their own
// in the folder of their target and renamed over the target once whole, so that nothing cut short
// ever stands under the target's name. Every such name follows one pattern, ".siteherd-<hex>.part"
// (1 to 16 lowercase hexadecimal digits), so that what a killed run left behind can be told from
// anything else in the folder and removed by a later run.
//
// While it exists, a temporary is also noted in a small table that a signal handler may read:
// RemoveTemporariesNow takes them all away when the program must end at once.

#include <QByteArray>
#include <QByteArrayView>

#include <sys/types.h>

class TTemporaryFile final {
public:
    TTemporaryFile() = default;
    // Removes the temporary unless Commit has put it in place.
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // Creates a new temporary, open for writing, in the folder open as directory (a descriptor the
    // caller keeps open for as long as this lives). Returns 0, or the errno of the failure.
    int Create(int directory, mode_t mode = 0666);

    int Descriptor() const { return m_file; }

    // Appends all of bytes: a short write is followed by another, which tells why the rest does
    // not fit. Returns 0, or the errno of the failure (ENOSPC, EFBIG, EDQUOT, ...).
    int Write(const char* data, qsizetype size);

    // With sync, flushes the file to its disk first; closes it and renames it over name in its
    // folder. Returns 0, or the errno of the first step that failed; the temporary is removed
    // then, and what stood under name stays.
    int Commit(const QByteArray& name, bool sync);

    // Closes and removes the temporary now.
    void Discard();

private:
    int m_directory = -1; // not owned
    int m_file = -1;
    int m_slot = -1;
    QByteArray m_name;
};

// True for a name of the pattern, exactly.
bool IsTemporaryName(QByteArrayView name);

// Removes every temporary of this process that exists now. Only calls that a signal handler may
// make: for a program that must end at once.
void RemoveTemporariesNow();

// Removes what a killed run left in the folder open as directory: regular files of the pattern,
// exactly, whose content has not changed for olderThanMs. A link of such a name, a folder or
// anything else is left alone, and no link is followed. Returns how many it removed.
int RemoveStaleTemporaries(int directory, qint64 olderThanMs);
