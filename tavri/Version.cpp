/*
 * Defines the build date text, fixed when this unit is compiled.
 */
#include "Version.h"

const char TavriBuildDate[] = __DATE__;
