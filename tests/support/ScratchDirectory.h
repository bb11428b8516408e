#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory made the current directory for as long as this object lives, so that
// what the program writes there (control files) stays out of every other test's way. The previous
// current directory comes back at the end.
class TScratchDirectory final {
public:
    TScratchDirectory();
    ~TScratchDirectory();
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;

    // False when the directory could not be made or made current.
    bool IsReady() const { return m_ready; }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_ready = false;
};
