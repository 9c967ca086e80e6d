// A CDVD plug-in backed by a disc image: every CDVD export forwards to the host's "Iso" disc source, linked into
// the plug-in. Tests load it like any plug-in and compare what the host sees through the plug-in interface with
// what the same image gives read directly.

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "CDVD/CdvdSource.h"

namespace
{
const CdvdSourceApi& Iso = IsoSourceApi;
}

extern "C"
{
	TV_EXPORT uint32_t TV_CALLBACK KOVAgetLibType()
	{
		return PluginType_CDVD;
	}
	TV_EXPORT const char* TV_CALLBACK KOVAgetLibName()
	{
		return "Image CDVD (test)";
	}
	TV_EXPORT uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
	{
		return (PluginApiVersion_CDVD << 16) | 0x0100;
	}

	TV_EXPORT int32_t TV_CALLBACK CDVDinit()
	{
		return 0;
	}
	TV_EXPORT void TV_CALLBACK CDVDshutdown() {}
	TV_EXPORT int32_t TV_CALLBACK CDVDtest()
	{
		return 0;
	}

	TV_EXPORT void TV_CALLBACK CDVDclose()
	{
		Iso.close();
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDopen(const char* path)
	{
		return Iso.open(path);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDreadTrack(uint32_t lsn, int32_t mode)
	{
		return Iso.readTrack(lsn, mode);
	}
	TV_EXPORT uint8_t* TV_CALLBACK CDVDgetBuffer()
	{
		return Iso.getBuffer();
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDreadSubQ(uint32_t lsn, CdvdSubQ* subq)
	{
		return Iso.readSubQ(lsn, subq);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetTN(CdvdTrackNumbers* tn)
	{
		return Iso.getTN(tn);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetTD(uint8_t track, CdvdTrackDescriptor* td)
	{
		return Iso.getTD(track, td);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetTOC(void* toc)
	{
		return Iso.getTOC(toc);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetDiskType()
	{
		return Iso.getDiskType();
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetTrayStatus()
	{
		return Iso.getTrayStatus();
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDctrlTrayOpen()
	{
		return Iso.ctrlTrayOpen();
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDctrlTrayClose()
	{
		return Iso.ctrlTrayClose();
	}

#ifndef IMAGE_CDVD_MINIMAL
	TV_EXPORT void TV_CALLBACK CDVDnewDiskCB(PluginCallback callback)
	{
		Iso.newDiskCB(callback);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDreadSector(uint8_t* dest, uint32_t lsn, int32_t mode)
	{
		return Iso.readSector(dest, lsn, mode);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetBuffer2(uint8_t* dest)
	{
		return Iso.getBuffer2(dest);
	}
	TV_EXPORT int32_t TV_CALLBACK CDVDgetDualInfo(int32_t* layerType, uint32_t* layer1Start)
	{
		return Iso.getDualInfo(layerType, layer1Start);
	}
#endif
}
