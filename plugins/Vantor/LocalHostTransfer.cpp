#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

void TV_CALLBACK GSreadFIFO(uint64_t*) {}

void TV_CALLBACK GSreadFIFO2(uint64_t*, uint32_t) {}
