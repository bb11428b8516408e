#pragma once

#include "IndexNowBatches.h"
#include "Language.h"

#include <QByteArray>
#include <QString>

class TSubmissionList;

// The IndexNow rules over a list as read: what a run that sends an IndexNow engine's sites needs
// of the list, and no more.

// The key and key file an engine section gives.
TIndexNowSettings IndexNowSettingsOf(const TSubmissionList& list, int engine);

// The POSTs of an IndexNow engine over the list's sites 1 to SiteCount, numbered as the list
// numbers them, and the sites its key may not announce.
TIndexNowPlan IndexNowPlanOf(const TSubmissionList& list, int engine);

// The body of one POST: the batch's host, the engine's key and KEYLOCATION= (where the list gives
// one) and the batch's sites in its order, each read in the list's encoding (UTF-8 or
// Windows-1252) with blanks and control bytes as %XX, as in every request the program sends.
QByteArray IndexNowBodyOf(const TSubmissionList& list, int engine, const TIndexNowBatch& batch);

// Why a site set aside is not sent, in the words of a row's reason.
QString SetAsideText(
    const TSubmissionList& list, int engine, const TSetAside& setAside, TLanguage language);
