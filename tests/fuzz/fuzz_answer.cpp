// Reads an answer with the client's own reader: its bytes arrive in pieces cut at arbitrary points,
// the end of the header is looked for after each piece, the header is parsed, and what follows the
// empty line is the body, kept up to a bound. However the bytes are cut, the header must end where
// a plain scan of the whole answer says, a header is refused only once it has passed its bound, and
// no byte may be lost or doubled between header and body.
#include "AnswerReading.h"
#include "HttpParsing.h"

#include <QDateTime>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The end of the first empty line (LF alone, or CR LF) by the plainest reading: the offset after
// it, or -1.
qsizetype FirstEmptyLineEnd(const QByteArray& data)
{
    qsizetype lineBegin = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        const qsizetype length = i - lineBegin;
        if (length == 0 || (length == 1 && data[lineBegin] == '\r'))
            return i + 1;
        lineBegin = i + 1;
    }
    return -1;
}

void CheckHeader(const QByteArray& header)
{
    const TAnswerHeader answer = ParseAnswerHeader(header);
    qsizetype firstLineEnd = header.indexOf('\n');
    if (firstLineEnd < 0)
        firstLineEnd = header.size();
    QByteArray firstLine = header.left(firstLineEnd);
    if (firstLine.endsWith('\r') && firstLineEnd < header.size())
        firstLine.chop(1);
    Require(answer.Status == ParseStatusLine(firstLine));
    Require(answer.StatusLine == firstLine);
    // A status code is three digits, or there is none.
    Require(!answer.Status || (*answer.Status >= 100 && *answer.Status <= 999));
    if (answer.Status)
        Require(firstLine.toLower().startsWith("http/"));
    Require(answer.ContentLength >= 0);
    if (answer.Location) {
        Require(!answer.Location->contains('\n'));
        Require(header.contains(*answer.Location));
    }
    if (answer.RetryAfter) {
        Require(!answer.RetryAfter->contains('\n'));
        const std::optional<qint64> pause
            = RetryAfterMs(*answer.RetryAfter, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        Require(!pause || *pause >= 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Small bounds, so that both are reached by inputs of a few hundred bytes.
    const auto maxHeader = input.ConsumeIntegralInRange<qsizetype>(0, 1024);
    const auto keepLimit = input.ConsumeIntegralInRange<qsizetype>(0, 1024);
    std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t& cut : cuts)
        cut = input.ConsumeIntegral<std::uint16_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QByteArray answer(bytes.data(), qsizetype(bytes.size()));
    for (std::size_t& cut : cuts)
        cut %= bytes.size() + 1;
    cuts.push_back(bytes.size());
    std::sort(cuts.begin(), cuts.end());

    const qsizetype expectedEnd = FirstEmptyLineEnd(answer);
    qsizetype oneShotScan = 0;
    Require(FindHeaderEnd(answer, oneShotScan) == expectedEnd);

    // Piece by piece, as the client takes them from the connection.
    THeaderReader reader(maxHeader);
    QByteArray body;
    QByteArray kept;
    qsizetype fed = 0;
    std::size_t begin = 0;
    for (const std::size_t cut : cuts) {
        const QByteArray piece = answer.mid(qsizetype(begin), qsizetype(cut - begin));
        begin = cut;
        if (reader.State() == THeaderReader::Complete) {
            body += piece;
            KeepBodyPiece(kept, piece, keepLimit);
            continue;
        }
        if (reader.State() == THeaderReader::TooLong)
            break;
        // Everything fed so far was header without its end, and within the bound.
        Require(fed <= maxHeader);
        fed += piece.size();
        if (reader.Feed(piece) == THeaderReader::Complete) {
            body = reader.FirstBodyPiece();
            KeepBodyPiece(kept, body, keepLimit);
        }
    }

    switch (reader.State()) {
    case THeaderReader::Incomplete:
        Require(expectedEnd < 0 && answer.size() <= maxHeader);
        return 0;
    case THeaderReader::TooLong:
        Require(fed > maxHeader && (expectedEnd < 0 || expectedEnd > fed));
        Require(reader.Feed(answer) == THeaderReader::TooLong);
        return 0;
    case THeaderReader::Complete:
        break;
    }
    Require(reader.Header().size() == expectedEnd);
    Require(reader.Header() + body == answer);
    Require(kept == body.left(keepLimit));
    CheckHeader(reader.Header());
    return 0;
}
