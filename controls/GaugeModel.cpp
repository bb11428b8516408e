/*
 * Holds a progress value between two bounds; the setters keep the three in order, which Percent
 * and std::clamp rely on.
 */
#include "GaugeModel.h"

#include "Exception.h"

#include <algorithm>

int TGaugeModel::Percent() const
{
    // Equal bounds would divide by zero below.
    if (m_max == m_min)
        return 0;
    // 64 bits: the difference of two 32-bit values times 100 does not fit into 32.
    const long long done = static_cast<long long>(m_progress) - m_min;
    const long long range = static_cast<long long>(m_max) - m_min;
    return static_cast<int>(done * 100 / range);
}

bool TGaugeModel::SetProgress(int value)
{
    const int before = Percent();
    m_progress = std::clamp(value, m_min, m_max);
    // With bounds 0 and 1000, moving from 10 to 19 stores 19 but returns false, as both are 1
    // percent.
    return Percent() != before;
}

bool TGaugeModel::SetMinValue(int value)
{
    if (value == m_min)
        return false;
    if (value > m_max)
        throw Exception(QStringLiteral("%1 liegt über dem Höchstwert %2").arg(value).arg(m_max));
    m_min = value;
    m_progress = std::max(m_progress, m_min);
    return true;
}

bool TGaugeModel::SetMaxValue(int value)
{
    if (value == m_max)
        return false;
    if (value < m_min)
        throw Exception(QStringLiteral("%1 liegt unter dem Mindestwert %2").arg(value).arg(m_min));
    m_max = value;
    // The check above leaves value at or above m_min, so this cannot push progress below it.
    m_progress = std::min(m_progress, m_max);
    return true;
}
