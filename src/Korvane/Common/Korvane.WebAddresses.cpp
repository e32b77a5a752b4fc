/*
 * Builds the web addresses from one base that ends in "/".
 */
#include "Korvane.WebAddresses.h"

using namespace Qt::StringLiterals;

QString KorvaneHomePage()
{
    return u"https://korvane.example.org/"_s;
}

QString ExtensionCatalogueAddress()
{
    return KorvaneHomePage() + u"v6/extensions.json"_s;
}
