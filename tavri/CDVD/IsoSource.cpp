/*
 * Serves block reads and disc queries from one image held in file-level state, through a table of
 * callbacks. IsoOpen must succeed before reads do; it picks the disc type and resets the layer
 * search. A read fills blockBuffer and usually sets dataOffset and dataSize, which IsoGetBuffer
 * and IsoGetBuffer2 then use, so the last read decides what they return. The second layer is
 * looked up lazily, by the first table of contents or dual-layer query that needs it.
 */
#include "CDVD/IsoSource.h"

#include "CDVD/IsoFile.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/VirtualMemory.h"

#include <wx/fileconf.h>

#include <cstring>
#include <memory>
#include <vector>

wxDirName IsoSourceSettingsFolder;

namespace
{
isoFile image;
u8 blockBuffer[isoFile::RawBlockSize];
// The layer search reads here, so that a search between a track read and its getBuffer leaves the data alone.
u8 searchBuffer[isoFile::RawBlockSize];
u32 dataOffset = 24; // where in blockBuffer the data of the last read starts
u32 dataSize = 2048;
s32 discType = CDVD_TYPE_PS2CD;
// -1 covers both "not searched yet" and "searched, none found"; layerSearchDone tells them apart.
s32 layer1Start = -1;
bool layerSearchDone = false;

struct ModeLayout
{
	u32 offset;
	u32 size;
};
// Indexed by read mode. The first three run to the end of the 2352-byte raw block (12 + 2340, 24 +
// 2328); mode 3 takes only 2048 bytes of user data.
constexpr ModeLayout Modes[4] = {{0, 2352}, {12, 2340}, {24, 2328}, {24, 2048}};

// Packs two decimal digits into one byte, for values 0 to 99: 59 becomes 0x59.
u8 ToBcd(u32 value)
{
	return u8(((value / 10) << 4) | (value % 10));
}

// Block numbers a drive accepts: a negative number counts back from the end; the block count itself passes.
bool ResolveLsn(u32& lsn)
{
	if (!image.IsOpen())
		return false;
	if (s32(lsn) < 0)
		lsn += image.GetBlockCount();
	return lsn <= image.GetBlockCount();
}

// Reads a block into blockBuffer; a read the image file refuses is a failed read, not an error of the machine.
bool ReadIntoBuffer(u32 lsn, u8* buffer = blockBuffer)
{
	try
	{
		image.ReadBlock(buffer, lsn);
		return true;
	}
	catch (const Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		return false;
	}
}

// On success the block stays in searchBuffer, and FindLayer1 reads its type byte from there. The
// identifier "CD001" follows that type byte, hence the + 1.
bool HasVolumeDescriptor(u32 lsn)
{
	if (lsn >= image.GetBlockCount() || !ReadIntoBuffer(lsn, searchBuffer))
		return false;
	return std::memcmp(searchBuffer + image.GetBlockOffset() + 1, "CD001", 5) == 0;
}

// Returns null when no settings folder is set; FindLayer1 then neither looks up nor stores a
// result.
std::unique_ptr<wxFileConfig> OpenLayerCache()
{
	if (!IsoSourceSettingsFolder.IsOk() || IsoSourceSettingsFolder.ToString().IsEmpty())
		return nullptr;
	const wxString path = (IsoSourceSettingsFolder + wxString(L"LayerBreakCache.ini")).GetFullPath();
	return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
}

void FindLayer1()
{
	const u32 blocks = image.GetBlockCount();
	if (blocks < IsoDualLayerMinBlocks || layer1Start != -1 || layerSearchDone)
		return;
	// Set before the search, so a failed one is not repeated at each query; IsoOpen clears it.
	layerSearchDone = true;
	Console.WriteLine(L"isoFile: searching for layer1...");

	std::unique_ptr<wxFileConfig> cache = OpenLayerCache();
	const wxString key = IsoLayerBreakCacheKey(image.GetName());
	if (cache)
	{
		long cached = 0;
		if (cache->Read(L"/" + key, &cached))
		{
			// The key depends on the name alone, so another image under the same name could match.
			// The cached block is therefore read and checked before use.
			if (cached > 0 && HasVolumeDescriptor(u32(cached)))
			{
				layer1Start = s32(cached);
				Console.WriteLine(L"isoFile: loaded second layer from settings cache, sector=0x%08x", layer1Start);
				return;
			}
			Console.Warning(
				L"isoFile: second layer info in the settings cache appears to be obsolete or invalid.  Ignoring...");
		}
		else if (DevelLogEnabled)
		{
			DevConsole.WriteLine(L"isoFile: no cached info for second layer found.");
		}
	}

	// The second layer starts with its own volume descriptor, near the middle of a full disc.
	const u32 mid = (blocks / 2) & ~15u;
	// Probes outwards from the middle in steps of 16: with mid 2000000 it tries 2000000, then
	// 1999984, 2000016 and so on. The bound keeps mid - off above 16, so the first layer's own
	// descriptor at block 16 is not mistaken for the second's.
	for (u32 off = 0; off + 16 < mid; off += 16)
	{
		if (HasVolumeDescriptor(mid - off))
		{
			layer1Start = s32(mid - off);
			break;
		}
		if (HasVolumeDescriptor(mid + off))
		{
			layer1Start = s32(mid + off);
			break;
		}
	}

	if (layer1Start == -1)
	{
		Console.Error(L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete.");
		return;
	}
	if (const u8 type = searchBuffer[image.GetBlockOffset()]; type != 1)
		Console.Error(L"isoFile: Invalid partition type on layer 1!? (type=0x%x)", type);
	Console.WriteLine(ConsoleColor::Blue, L"isoFile: second layer found at sector 0x%08x", layer1Start);
	// Only a found layer is stored, which also replaces an obsolete entry.
	if (cache)
	{
		cache->Write(L"/" + key, long(layer1Start));
		cache->Flush();
	}
}

void PutBe32(u8* p, u32 v)
{
	p[0] = u8(v >> 24);
	p[1] = u8(v >> 16);
	p[2] = u8(v >> 8);
	p[3] = u8(v);
}

// ---------------------------------------------------------------------------------------------------------------

void TV_CALLBACK IsoClose()
{
	image.Close();
}

s32 TV_CALLBACK IsoOpen(const char* name)
{
	// The old image goes first, so after a failed open no image is left to read from.
	image.Close();
	if (name == nullptr || name[0] == 0)
	{
		Console.Error(L"Ostrel Error: No filename specified.");
		return -1;
	}
	try
	{
		image.Open(fromUTF8(name));
	}
	catch (const Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		image.Close();
		return -1;
	}
	switch (image.GetType())
	{
		case isoFile::Type_DVD: discType = CDVD_TYPE_PS2DVD; break;
		case isoFile::Type_Audio: discType = CDVD_TYPE_CDDA; break;
		default: discType = CDVD_TYPE_PS2CD; break;
	}
	// These belong to the previous image; without the reset its layer break would be reported for
	// the new one.
	layer1Start = -1;
	layerSearchDone = false;
	return 0;
}

s32 TV_CALLBACK IsoReadTrack(u32 lsn, s32 mode)
{
	if (!ResolveLsn(lsn) || !ReadIntoBuffer(lsn))
		return -1;
	if (mode >= 0 && mode < 4)
	{
		dataOffset = Modes[mode].offset;
		dataSize = Modes[mode].size;
	}
	else
	{
		dataOffset = 0;
	}
	return 0;
}

u8* TV_CALLBACK IsoGetBuffer()
{
	// Points into the shared buffer, so the next block read overwrites what the caller sees.
	return blockBuffer + dataOffset;
}

s32 TV_CALLBACK IsoReadSubQ(u32 lsn, CdvdSubQ* subq)
{
	// 75 frames make a second and 4500 a minute. For lsn 5000, track is 5150, giving 1 minute, 8
	// seconds, 50 frames, stored as 0x01, 0x08, 0x50.
	const u32 track = lsn + 150;
	const u32 disc = lsn + 300;
	subq->ctrl_addr = 0x14;
	subq->track = 1;
	subq->index = 1;
	subq->trackM = ToBcd(track / 4500);
	subq->trackS = ToBcd((track / 75) % 60);
	subq->trackF = ToBcd(track % 75);
	subq->zero = 0;
	subq->discM = ToBcd(disc / 4500);
	subq->discS = ToBcd((disc / 75) % 60);
	subq->discF = ToBcd(disc % 75);
	return 0;
}

s32 TV_CALLBACK IsoGetTN(CdvdTrackNumbers* tn)
{
	tn->first = 1;
	tn->last = 1;
	return 0;
}

s32 TV_CALLBACK IsoGetTD(u8 track, CdvdTrackDescriptor* td)
{
	if (track == 0)
	{
		td->lsn = image.GetBlockCount();
	}
	else
	{
		td->lsn = 0;
		td->type = 0x41;
	}
	return 0;
}

// The caller's buffer must hold 2048 bytes for a DVD and 1024 for a CD, since that much is cleared
// first.
s32 TV_CALLBACK IsoGetTOC(void* buffer)
{
	u8* toc = static_cast<u8*>(buffer);
	if (discType == CDVD_TYPE_PS2DVD || discType == CDVD_TYPE_DVDV)
	{
		std::memset(toc, 0, 2048);
		FindLayer1();
		if (layer1Start < 0)
		{
			const u8 single[6] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
			std::memcpy(toc, single, sizeof(single));
		}
		else
		{
			const u8 dual[6] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
			std::memcpy(toc, dual, sizeof(dual));
			toc[14] = 0x60; // two layers, parallel track path
			// The last block of the first layer, layer1Start - 1, counted from the DVD data start
			// 0x30000. A layer1Start of 0x1F0000 gives 0x21FFFF, stored high byte first.
			PutBe32(toc + 20, u32(layer1Start) + 0x2FFFF);
		}
		toc[17] = 0x03;
		return 0;
	}
	if ((discType >= CDVD_TYPE_PSCD && discType <= CDVD_TYPE_PS2CDDA) || discType == CDVD_TYPE_CDDA)
	{
		std::memset(toc, 0, 1024);
		const u32 end = image.GetBlockCount() + 150;
		toc[0] = 0x41;
		toc[2] = 0xA0;
		toc[7] = 0x01;
		toc[12] = 0xA1;
		toc[17] = 0x01;
		toc[22] = 0xA2;
		toc[27] = ToBcd(end / 4500);
		toc[28] = ToBcd((end / 75) % 60);
		toc[40] = 0x41;
		toc[42] = 0x01;
		toc[48] = 0x02;
		return 0;
	}
	return -1;
}

s32 TV_CALLBACK IsoGetDiskType()
{
	return discType;
}

s32 TV_CALLBACK IsoTrayClosed()
{
	return 0;
}

void TV_CALLBACK IsoNewDiskCB(PluginCallback) {}

// Goes through blockBuffer, so it also replaces the block that IsoGetBuffer exposes. dest needs
// 2352 bytes for mode 0, 2340 for mode 1, 2328 for mode 2 and 2048 otherwise.
s32 TV_CALLBACK IsoReadSector(u8* dest, u32 lsn, s32 mode)
{
	if (!ResolveLsn(lsn) || !ReadIntoBuffer(lsn))
		return -1;
	// The destination holds the mode's bytes only; the image always reads into the full-size buffer first.
	if (mode == 0)
	{
		std::memcpy(dest, blockBuffer, 2352);
		return 0;
	}
	if (mode == 1 || mode == 2)
	{
		dataOffset = Modes[mode].offset;
		dataSize = Modes[mode].size;
	}
	else
	{
		dataOffset = 24;
		dataSize = 2048;
	}
	std::memcpy(dest, blockBuffer + dataOffset, dataSize);
	return 0;
}

s32 TV_CALLBACK IsoGetBuffer2(u8* dest)
{
	std::memcpy(dest, blockBuffer + dataOffset, dataSize);
	return 0;
}

// For a single layer, layer1 receives the block count, one past the last block.
s32 TV_CALLBACK IsoGetDualInfo(s32* dualType, u32* layer1)
{
	FindLayer1();
	if (layer1Start < 0)
	{
		*dualType = 0;
		*layer1 = image.GetBlockCount();
	}
	else
	{
		*dualType = 1;
		*layer1 = u32(layer1Start);
	}
	return 0;
}
} // namespace

// The entries are positional and must follow the member order of CdvdSourceApi.
const CdvdSourceApi IsoSourceApi = {
	IsoClose,     IsoOpen,       IsoReadTrack,   IsoGetBuffer,   IsoReadSubQ,   IsoGetTN,
	IsoGetTD,     IsoGetTOC,     IsoGetDiskType, IsoTrayClosed,  IsoTrayClosed, IsoTrayClosed,
	IsoNewDiskCB, IsoReadSector, IsoGetBuffer2,  IsoGetDualInfo,
};

wxString IsoLayerBreakCacheKey(const wxString& imageName)
{
	// The key was defined over UTF-16 text; wide characters here are 32 bits, so the name is converted first.
	std::vector<u16> units;
	units.reserve(imageName.length());
	for (const wxUniChar c : imageName)
	{
		const u32 code = c.GetValue();
		if (code > 0xFFFF)
		{
			// Code points above 0xFFFF become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
			units.push_back(u16(0xD800 + ((code - 0x10000) >> 10)));
			units.push_back(u16(0xDC00 + ((code - 0x10000) & 0x3FF)));
		}
		else
		{
			units.push_back(u16(code));
		}
	}
	// The length is in bytes, two per unit. Any change to the hashed bytes or the format makes
	// existing cache entries unreachable.
	const u32 hash = SuperFastHash(reinterpret_cast<const char*>(units.data()), int(units.size() * 2));
	return wxString::Format(L"%X", hash);
}
