#pragma once

#include "IndexNowKey.h"
#include "Language.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Which POSTs an IndexNow engine's sites go out in: one per host and per 10 000 sites, in the
// order of the list, after the sites that the key may not announce have been set aside with their
// reason. Nothing here sends anything.

namespace IndexNowBounds {
// The most URLs the protocol takes in one POST.
inline constexpr int MaxUrlsPerPost = 10000;
} // namespace IndexNowBounds

// What an engine section says of its key.
struct TIndexNowSettings {
    QByteArray Key;         // empty: the section has no KEY= line
    QByteArray KeyLocation; // empty: the key file is https://<host>/<key>.txt
};

// Why a site is not sent to an IndexNow engine.
enum class TNotAnnounceable : quint8 {
    NotAbsoluteUrl,    // the site is no absolute http(s) address
    OutsideKeyFolder,  // the site lies outside the folder of the key file in KEYLOCATION=
    NoKey,             // the engine has no KEY= line: no POST can be made for it
    KeyNotValid,       // the key is not of the protocol's form: every POST would be refused
    KeyLocationNotUrl, // KEYLOCATION= is no absolute http(s) address: no key file can be fetched
};

// What keeps every site of an engine from being sent, if anything: no key, a key of the wrong
// form, a KEYLOCATION= that is no address.
std::optional<TNotAnnounceable> EngineProblem(const TIndexNowSettings& settings);

// Why the key may not announce site, if it may not; the engine's own problem comes first.
std::optional<TNotAnnounceable> WhyNotAnnounceable(
    const TIndexNowSettings& settings, QByteArrayView site);

// The reason in words, with the key file's folder where the reason names it: "außerhalb des
// Ordners der Schlüsseldatei https://shop.example/catalog/"; "outside the key file's folder
// https://shop.example/catalog/". The words after "Nicht gesendet: " in a row that was not sent.
QString NotAnnounceableText(
    TNotAnnounceable reason, const TIndexNowSettings& settings, TLanguage language);

// One POST: the sites of one host, at most MaxUrlsPerPost of them.
struct TIndexNowBatch {
    // The host as the POST's "host" names it (TPageUrl::Host).
    QByteArray Host;
    // The key file that must hold the key before the first POST for this host is sent.
    QByteArray KeyFileUrl;
    // The sites, as numbers into the sequence given, in its order.
    std::vector<int> Sites;
};

// A site that is not sent, and why.
struct TSetAside {
    int Site = 0;
    TNotAnnounceable Reason = TNotAnnounceable::NotAbsoluteUrl;
};

struct TIndexNowPlan {
    // In the order of their first sites: a run that reaches a batch's first site sends that
    // batch, and every site of the engine lies in exactly one batch or among the sites set aside.
    // A host's batches follow its sites: its first 10 000, then the next.
    std::vector<TIndexNowBatch> Batches;
    std::vector<TSetAside> SetAside; // in the order of the sites
};

// The POSTs for sites[first] to sites[last] (numbers as the sequence counts them, so that a list's
// sites, counted from 1, keep their numbers).
TIndexNowPlan PlanIndexNow(const TIndexNowSettings& settings, const std::vector<QByteArray>& sites,
    int first, int last, int maxPerBatch = IndexNowBounds::MaxUrlsPerPost);
