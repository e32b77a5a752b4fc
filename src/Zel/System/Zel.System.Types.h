#pragma once
// Plain value types shared by the system units and the data layer above them.
// Living here keeps the byte forms and compares of the system layer free of
// any data-layer include.

// A date-time: days since 30 December 1899 00:00, the fraction being the time
// of day. Before that day the whole part counts back and the fraction is still
// the time of day (-1.25 is 29 December 1899 06:00).
using TDateTime = double;
