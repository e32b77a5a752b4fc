#pragma once
// The product's web server: its home page, and below it the files the
// program fetches (the extension catalogue here; the version text, the
// installer and its digest in the version check). One home page, so that a
// move of the server is one change. Any thread.

#include <QtCore/QString>

// "https://korvane.example.org/", ending in "/".
QString KorvaneHomePage();
// The refresh address of the extension catalogue: the home page + "v6/extensions.json".
QString ExtensionCatalogueAddress();
