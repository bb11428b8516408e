#include "ControlFileNames.h"

QByteArray LastPathPart(QByteArrayView s)
{
    return s.sliced(s.lastIndexOf('/') + 1).toByteArray();
}

QByteArray ControlFileName(
    const QByteArray& engineName, QByteArrayView site, TListEncoding encoding)
{
    return AnsiToFileName(engineName + '_' + LastPathPart(site), encoding);
}

QByteArray ControlFileStem(const QByteArray& engineName, TListEncoding encoding)
{
    return AnsiToFileName(engineName + '_', encoding);
}

QByteArray TControlFileNames::Unused(const QByteArray& name, qsizetype stem) const
{
    if (!m_written.contains(name))
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype split = dot > stem ? dot : name.size();
    for (int n = 2;; ++n) {
        const QByteArray numbered
            = name.left(split) + " (" + QByteArray::number(n) + ')' + name.mid(split);
        if (!m_written.contains(numbered))
            return numbered;
    }
}
