/*
 * Serves the host's FIFO reads, one quadword or qwc at a time.
 */
#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "ImageTransfer.h"

void TV_CALLBACK GSreadFIFO(uint64_t* out)
{
	TransferLocalHost(out, 1);
}

void TV_CALLBACK GSreadFIFO2(uint64_t* out, uint32_t qwc)
{
	TransferLocalHost(out, static_cast<s32>(qwc));
}
