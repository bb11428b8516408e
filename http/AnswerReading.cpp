/*
 * Splits an answer's bytes at its header's end and caps the body kept.
 */
#include "AnswerReading.h"

#include "HttpParsing.h"

THeaderReader::THeaderReader(qsizetype maxBytes)
    : m_maxBytes(maxBytes)
{
}

THeaderReader::TState THeaderReader::Feed(const QByteArray& piece)
{
    if (m_state != Incomplete)
        return m_state;
    m_data += piece;
    if (const qsizetype end = FindHeaderEnd(m_data, m_scanFrom); end >= 0) {
        // Copied out first, since the truncation below drops these bytes from m_data.
        m_firstBodyPiece = m_data.mid(end);
        m_data.truncate(end);
        m_state = Complete;
    } else if (m_data.size() > m_maxBytes) {
        m_state = TooLong;
    }
    return m_state;
}

void KeepBodyPiece(QByteArray& kept, const QByteArray& piece, qsizetype limit)
{
    // With limit 10 and 8 bytes kept, a piece of 5 adds 2.
    if (kept.size() < limit)
        kept += piece.left(limit - kept.size());
}
