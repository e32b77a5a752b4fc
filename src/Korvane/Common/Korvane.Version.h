#pragma once
// The program's own version texts, from the build: the version resource of
// the program's file (Zel.System.Version) answers them. Registered at unit
// initialisation.

#include "Zel.System.Version.h"

TVersionTexts KorvaneVersionTexts();
