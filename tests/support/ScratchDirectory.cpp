/*
 * Moves the process into a temporary directory, and back before that is removed.
 */
#include "ScratchDirectory.h"

#include <QDir>

TScratchDirectory::TScratchDirectory()
    : m_previous(QDir::currentPath())
{
    m_ready = m_dir.isValid() && QDir::setCurrent(m_dir.path());
}

TScratchDirectory::~TScratchDirectory()
{
    QDir::setCurrent(m_previous);
}
