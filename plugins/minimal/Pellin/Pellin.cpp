// Pellin: the minimal CDVD plug-in. It reports an empty, closed drive and fails every read, so the host runs
// without a disc. No export keeps any state; records handed to the failing queries are left untouched.

#include "MinimalFrame.h"

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_CDVD;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Pellin Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x50006;
}

int32_t TV_CALLBACK CDVDinit()
{
	return 0;
}

void TV_CALLBACK CDVDshutdown() {}

int32_t TV_CALLBACK CDVDopen(const char*)
{
	return 0;
}

void TV_CALLBACK CDVDclose() {}

int32_t TV_CALLBACK CDVDreadTrack(uint32_t, int32_t)
{
	return -1;
}

uint8_t* TV_CALLBACK CDVDgetBuffer()
{
	return nullptr;
}

int32_t TV_CALLBACK CDVDreadSubQ(uint32_t, CdvdSubQ*)
{
	return -1;
}

int32_t TV_CALLBACK CDVDgetTN(CdvdTrackNumbers*)
{
	return -1;
}

int32_t TV_CALLBACK CDVDgetTD(uint8_t, CdvdTrackDescriptor*)
{
	return -1;
}

int32_t TV_CALLBACK CDVDgetTOC(void*)
{
	return -1;
}

int32_t TV_CALLBACK CDVDgetDiskType()
{
	return 0; // no disc
}

int32_t TV_CALLBACK CDVDgetTrayStatus()
{
	return 0; // closed
}

int32_t TV_CALLBACK CDVDctrlTrayOpen()
{
	return 0;
}

int32_t TV_CALLBACK CDVDctrlTrayClose()
{
	return 0;
}

int32_t TV_CALLBACK CDVDtest()
{
	return 0;
}

void TV_CALLBACK CDVDabout()
{
	PluginMessageBox("%s %d.%d", "Pellin Driver", 0, 6);
}

void TV_CALLBACK CDVDconfigure()
{
	PluginMessageBox("Nothing to Configure");
}
