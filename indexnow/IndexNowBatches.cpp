/*
 * Sorts an engine's sites into batches or sets them aside with a reason, and puts that reason into
 * words. EngineProblem judges the key settings alone. WhyNotAnnounceable answers for one site and
 * PlanIndexNow for a range, and both test in the same order: the engine, the address, the folder.
 * Change one and the other must follow, or the two would give different answers for the same site.
 */
#include "IndexNowBatches.h"

#include <QHash>

#include <algorithm>

std::optional<TNotAnnounceable> EngineProblem(const TIndexNowSettings& settings)
{
    // Tested before the form: an empty key also fails IsIndexNowKey, and would otherwise be
    // reported as KeyNotValid.
    if (settings.Key.isEmpty())
        return TNotAnnounceable::NoKey;
    if (!IsIndexNowKey(settings.Key))
        return TNotAnnounceable::KeyNotValid;
    // Both callers rely on this test: once EngineProblem returns nothing, a KeyLocation that is
    // not empty has a folder.
    if (!settings.KeyLocation.isEmpty() && !KeyFolderOf(settings.KeyLocation))
        return TNotAnnounceable::KeyLocationNotUrl;
    return std::nullopt;
}

std::optional<TNotAnnounceable> WhyNotAnnounceable(
    const TIndexNowSettings& settings, QByteArrayView site)
{
    if (const std::optional<TNotAnnounceable> problem = EngineProblem(settings))
        return problem;
    const std::optional<TPageUrl> page = SplitPageUrl(site);
    if (!page)
        return TNotAnnounceable::NotAbsoluteUrl;
    // The key file at the host's root proves every page of that host.
    if (settings.KeyLocation.isEmpty())
        return std::nullopt;
    // The dereference needs the EngineProblem call above, which has already turned away a
    // KeyLocation without a folder.
    if (!LiesInFolder(*page, *KeyFolderOf(settings.KeyLocation)))
        return TNotAnnounceable::OutsideKeyFolder;
    return std::nullopt;
}

QString NotAnnounceableText(
    TNotAnnounceable reason, const TIndexNowSettings& settings, TLanguage language)
{
    const bool german = language == TLanguage::German;
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    switch (reason) {
    case TNotAnnounceable::NotAbsoluteUrl:
        return words("keine absolute http(s)-URL", "not an absolute http(s) URL");
    case TNotAnnounceable::OutsideKeyFolder: {
        // Worked out anew from the settings, so they must be those the reason was found with;
        // without a folder the text ends in an empty name.
        const std::optional<TKeyFolder> folder = KeyFolderOf(settings.KeyLocation);
        return words(
            "außerhalb des Ordners der Schlüsseldatei %1", "outside the key file's folder %1")
            .arg(folder ? QString::fromUtf8(folder->Text) : QString());
    }
    case TNotAnnounceable::NoKey:
        return words("keine Zeile KEY= für diese Suchmaschine", "no KEY= line for this engine");
    case TNotAnnounceable::KeyNotValid:
        return words("der Schlüssel hat nicht die Form des Protokolls (8 bis 128 Zeichen aus "
                     "a-z, A-Z, 0-9 und -)",
            "the key is not of the protocol's form (8 to 128 characters of a-z, A-Z, 0-9 and -)");
    case TNotAnnounceable::KeyLocationNotUrl:
        return words("KEYLOCATION= ist keine absolute http(s)-URL",
            "KEYLOCATION= is not an absolute "
            "http(s) URL");
    }
    return {};
}

TIndexNowPlan PlanIndexNow(const TIndexNowSettings& settings, const std::vector<QByteArray>& sites,
    int first, int last, int maxPerBatch)
{
    TIndexNowPlan plan;
    // At least 1, because the test for a full batch is an equality made before a site is added:
    // with 0, a batch holding one site would already be past the limit and would grow without end.
    const int perBatch = std::max(maxPerBatch, 1);
    const std::optional<TNotAnnounceable> problem = EngineProblem(settings);
    const std::optional<TKeyFolder> folder
        = settings.KeyLocation.isEmpty() ? std::nullopt : KeyFolderOf(settings.KeyLocation);
    // The batch of each host that still takes sites.
    QHash<QByteArray, size_t> open;
    // Both ends are included, and a range reaching beyond the sequence is cut to it rather than
    // refused.
    for (int k = std::max(first, 0); k <= last && k < int(sites.size()); ++k) {
        if (problem) {
            // An engine's problem holds for each site alike, so every number in the range is set
            // aside and no batch is made.
            plan.SetAside.push_back({ k, *problem });
            continue;
        }
        const std::optional<TPageUrl> page = SplitPageUrl(sites[size_t(k)]);
        if (!page) {
            plan.SetAside.push_back({ k, TNotAnnounceable::NotAbsoluteUrl });
            continue;
        }
        if (folder && !LiesInFolder(*page, *folder)) {
            plan.SetAside.push_back({ k, TNotAnnounceable::OutsideKeyFolder });
            continue;
        }
        const auto found = open.constFind(page->Host);
        // An index equal to Batches.size() stands for "no open batch". Indexes are kept rather
        // than references, since push_back may move the batches.
        size_t batch = found == open.constEnd() ? plan.Batches.size() : found.value();
        // With perBatch 2 and sites 1 to 4 on hosts a, b, a, a: site 1 opens batch 0, site 2 batch
        // 1, site 3 joins batch 0, and site 4 finds it full and opens batch 2.
        if (batch == plan.Batches.size() || int(plan.Batches[batch].Sites.size()) == perBatch) {
            batch = plan.Batches.size();
            plan.Batches.push_back(
                { page->Host, KeyFileUrl(page->Host, settings.Key, settings.KeyLocation), {} });
            // Replaces the host's earlier entry, so its full batch takes no more sites.
            open.insert(page->Host, batch);
        }
        plan.Batches[batch].Sites.push_back(k);
    }
    return plan;
}
