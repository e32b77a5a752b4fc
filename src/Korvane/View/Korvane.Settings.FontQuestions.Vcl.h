#pragma once
// Answers the settings' font questions from the font database (installed
// families, the icon-title font) before the settings are made.
