#pragma once

// Scope for tests of the disc sources: keeps the process-wide state they change (the CDVD plug-in pointers, the
// current source and its files, the dump and settings-folder options) and puts it back afterwards.

#include "CDVD/CdvdSource.h"
#include "CDVD/IsoSource.h"
#include "Config.h"
#include "System/Plugins.h"

#include <filesystem>

namespace DiscTest
{
class DiscSourceScope
{
public:
	DiscSourceScope()
		: m_pointers{CDVDclose,       CDVDopen,          CDVDreadTrack,    CDVDgetBuffer,
					 CDVDreadSubQ,    CDVDgetTN,         CDVDgetTD,        CDVDgetTOC,
					 CDVDgetDiskType, CDVDgetTrayStatus, CDVDctrlTrayOpen, CDVDctrlTrayClose,
					 CDVDnewDiskCB,   CDVDreadSector,    CDVDgetBuffer2,   CDVDgetDualInfo},
		  m_dumpBlocks(EmuConfig.CdvdDumpBlocks), m_cwd(std::filesystem::current_path())
	{
	}
	~DiscSourceScope()
	{
		cdvdSourceClose();
		cdvdSelectSource(CDVDsrc_NoDisc);
		for (int i = 0; i < 3; ++i)
			cdvdSetSourceFile(i, wxEmptyString);
		cdvdRequestPluginClose = nullptr;
		EmuConfig.CdvdDumpBlocks = m_dumpBlocks;
		IsoSourceSettingsFolder.Clear();
		std::filesystem::current_path(m_cwd);
		const CdvdSourceApi& p = m_pointers;
		CDVDclose = p.close;
		CDVDopen = p.open;
		CDVDreadTrack = p.readTrack;
		CDVDgetBuffer = p.getBuffer;
		CDVDreadSubQ = p.readSubQ;
		CDVDgetTN = p.getTN;
		CDVDgetTD = p.getTD;
		CDVDgetTOC = p.getTOC;
		CDVDgetDiskType = p.getDiskType;
		CDVDgetTrayStatus = p.getTrayStatus;
		CDVDctrlTrayOpen = p.ctrlTrayOpen;
		CDVDctrlTrayClose = p.ctrlTrayClose;
		CDVDnewDiskCB = p.newDiskCB;
		CDVDreadSector = p.readSector;
		CDVDgetBuffer2 = p.getBuffer2;
		CDVDgetDualInfo = p.getDualInfo;
	}
	DiscSourceScope(const DiscSourceScope&) = delete;
	DiscSourceScope& operator=(const DiscSourceScope&) = delete;

	// Opens an image as the "Iso" source; false when the source refused it.
	static bool OpenIso(const wxString& path)
	{
		cdvdSelectSource(CDVDsrc_Iso);
		cdvdSetSourceFile(CDVDsrc_Iso, path);
		return cdvdSourceOpen();
	}

	// Points the host's CDVD pointers at a table of functions (a fake plug-in).
	static void BindPlugin(const CdvdSourceApi& api)
	{
		CDVDclose = api.close;
		CDVDopen = api.open;
		CDVDreadTrack = api.readTrack;
		CDVDgetBuffer = api.getBuffer;
		CDVDreadSubQ = api.readSubQ;
		CDVDgetTN = api.getTN;
		CDVDgetTD = api.getTD;
		CDVDgetTOC = api.getTOC;
		CDVDgetDiskType = api.getDiskType;
		CDVDgetTrayStatus = api.getTrayStatus;
		CDVDctrlTrayOpen = api.ctrlTrayOpen;
		CDVDctrlTrayClose = api.ctrlTrayClose;
		CDVDnewDiskCB = api.newDiskCB;
		CDVDreadSector = api.readSector;
		CDVDgetBuffer2 = api.getBuffer2;
		CDVDgetDualInfo = api.getDualInfo;
	}

private:
	CdvdSourceApi m_pointers;
	bool m_dumpBlocks;
	std::filesystem::path m_cwd;
};
} // namespace DiscTest
