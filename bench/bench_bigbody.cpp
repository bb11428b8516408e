// A 2 GiB answer without control file, through AddUrl with the status texts: the client must count
// every byte and keep only the first MiB, so the process's memory stays flat however long the
// answer is. The peer runs on a thread of its own and generates its bytes as it sends them.

#include "BenchSupport.h"
#include "StreamingPeer.h"
#include "SubmissionRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 BodyBytes = qint64(2) * 1024 * 1024 * 1024;
// Socket buffers and the one MiB that Body keeps; anything that grows with the answer shows far
// beyond this.
constexpr long MarginKiB = 16 * 1024;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    TStreamingPeer peer("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Length: "
            + QByteArray::number(BodyBytes) + "\r\n\r\n",
        BodyBytes);
    if (peer.Port() == 0) {
        std::fprintf(stderr, "bench_bigbody: cannot listen on 127.0.0.1\n");
        return 1;
    }

    TSubmissionList list;
    TRunState state;
    TCountingWindow window;
    window.Engines.emplace_back();
    TSubmissionRun run(list, state, window);
    THttpClient& http = run.HTTP();

    // Memory is sampled each time another 16 MiB have come in, however the connection cuts the
    // pieces: the largest resident set over the first half of the answer against the largest over
    // the second. Buffers that follow the piece sizes show in both halves; what grows with the
    // answer shows only in the second.
    constexpr qint64 SampleEvery = 16 * 1024 * 1024;
    long rssFirstHalf = 0, rssSecondHalf = 0;
    qint64 pieces = 0;
    qint64 nextSample = 0;
    // Sampled before the run's own handler shows the byte counts.
    const std::function<void()> showBytes = http.OnPacketRecvd;
    http.OnPacketRecvd = [&] {
        ++pieces;
        if (http.ReceivedBytes >= nextSample || http.ReceivedBytes == BodyBytes) {
            nextSample = http.ReceivedBytes + SampleEvery;
            const long rss = CurrentRssKiB();
            long& half = http.ReceivedBytes <= BodyBytes / 2 ? rssFirstHalf : rssSecondHalf;
            half = std::max(half, rss);
        }
        showBytes();
    };

    const long rssBefore = CurrentRssKiB();
    QElapsedTimer clock;
    clock.start();
    run.AddUrl("127.0.0.1:" + QByteArray::number(peer.Port()) + "/big", "Big_body");
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    bool prefixRight = http.Body.size() == HttpBounds::MaxBodyInMemory;
    for (qsizetype i = 0; prefixRight && i < http.Body.size(); ++i)
        prefixRight = http.Body[i] == TStreamingPeer::BodyByte(i);

    std::printf("body_bytes=%lld received_bytes=%lld sent_by_peer=%lld pieces=%lld in %.1f s "
                "(%.0f MiB/s)\n",
        BodyBytes, http.ReceivedBytes, peer.Sent(), pieces, seconds,
        seconds > 0 ? double(http.ReceivedBytes) / 1048576.0 / seconds : 0.0);
    std::printf("outcome: done=%d errors=%d timeouts=%d, Body kept %lld bytes (%s), last status "
                "\"%s\"\n",
        state.DoneCount, state.ErrorCount, state.TimeoutCount, qint64(http.Body.size()),
        prefixRight ? "first MiB exact" : "WRONG", qPrintable(window.Status));
    std::printf("rss_kib: before=%ld first_half_max=%ld second_half_max=%ld growth=%ld (margin "
                "%ld), peak_rss_kib=%ld\n",
        rssBefore, rssFirstHalf, rssSecondHalf, rssSecondHalf - rssFirstHalf, MarginKiB,
        PeakRssKiB());

    const bool exact = http.ReceivedBytes == BodyBytes && state.DoneCount == 1 && prefixRight;
    const bool flat
        = rssFirstHalf > 0 && rssSecondHalf > 0 && rssSecondHalf - rssFirstHalf <= MarginKiB;
    std::printf("verdict=%s (received bytes exact: %s; memory flat: %s)\n",
        exact && flat ? "pass" : "FAIL", exact ? "yes" : "no", flat ? "yes" : "no");
    return exact && flat ? 0 : 1;
}
