/*
 * Registers siteherd_pictures with Qt; Q_INIT_RESOURCE must stay outside any namespace.
 */
#include "SiteherdResources.h"

#include <QtGlobal>

void InitSiteherdResources()
{
    Q_INIT_RESOURCE(siteherd_pictures);
}
