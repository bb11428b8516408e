#pragma once

#include <QByteArray>

// An answer as it comes off the connection: pieces of bytes, the header first, then the body.
// TExchange feeds the pieces in as they arrive; tests and the fuzz target feed the same pieces
// without a socket.

// Collects an answer's header from its pieces. The empty line that ends the header may fall
// anywhere in a piece, and the bytes after it in the same piece are the body's first piece.
class THeaderReader final {
public:
    enum TState { Incomplete, Complete, TooLong };

    // A header that has grown past maxBytes without its empty line is TooLong; the piece that
    // brings the empty line is still taken whole.
    explicit THeaderReader(qsizetype maxBytes);

    // Adds the next piece while the state is Incomplete, and returns the new state. Each piece is
    // scanned once, however many pieces the header takes.
    TState Feed(const QByteArray& piece);

    TState State() const { return m_state; }
    // Once Complete: the header up to and including its empty line, and what followed it.
    const QByteArray& Header() const { return m_data; }
    const QByteArray& FirstBodyPiece() const { return m_firstBodyPiece; }

private:
    qsizetype m_maxBytes;
    TState m_state = Incomplete;
    QByteArray m_data;
    qsizetype m_scanFrom = 0;
    QByteArray m_firstBodyPiece;
};

// Appends to kept what of piece still fits below limit bytes; the rest of a body is only counted.
void KeepBodyPiece(QByteArray& kept, const QByteArray& piece, qsizetype limit);
