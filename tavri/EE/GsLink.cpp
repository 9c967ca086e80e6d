// The link's storage stands apart from the counters, so the GS side can point it at itself without pulling the
// counters into a program that has none.

#include "EE/GsLink.h"

EeGsLink eeGsLink;
