/*
 * Routes disc access to one of three operation tables through currentSourceApi, and adds caching,
 * classification and block dumping on top. A source is chosen with cdvdSelectSource, given its
 * file name, opened with cdvdSourceOpen and read until cdvdSourceClose. Sectors that are read
 * successfully pass through DumpBlock while blockDumpWriter is writing. Classification combines
 * the track table, sector 16 and the files on the disc, and its result stays in diskTypeCache
 * until a close or a reset.
 */
#include "CDVD/CdvdSource.h"

#include "CDVD/IsoFile.h"
#include "Config.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

// ---------------------------------------------------------------------------------------------------------------
// "Plugin": the plug-in's bound functions, called through the host's pointers so that a reload is seen at once.

namespace
{
void TV_CALLBACK PluginClose()
{
	if (CDVDclose)
		CDVDclose();
}
s32 TV_CALLBACK PluginOpen(const char* name)
{
	return CDVDopen ? CDVDopen(name) : -1;
}
s32 TV_CALLBACK PluginReadTrack(u32 lsn, s32 mode)
{
	return CDVDreadTrack ? CDVDreadTrack(lsn, mode) : -1;
}
u8* TV_CALLBACK PluginGetBuffer()
{
	return CDVDgetBuffer ? CDVDgetBuffer() : nullptr;
}
s32 TV_CALLBACK PluginReadSubQ(u32 lsn, CdvdSubQ* subq)
{
	return CDVDreadSubQ ? CDVDreadSubQ(lsn, subq) : -1;
}
s32 TV_CALLBACK PluginGetTN(CdvdTrackNumbers* tn)
{
	return CDVDgetTN ? CDVDgetTN(tn) : -1;
}
s32 TV_CALLBACK PluginGetTD(u8 track, CdvdTrackDescriptor* td)
{
	return CDVDgetTD ? CDVDgetTD(track, td) : -1;
}
s32 TV_CALLBACK PluginGetTOC(void* toc)
{
	return CDVDgetTOC ? CDVDgetTOC(toc) : -1;
}
s32 TV_CALLBACK PluginGetDiskType()
{
	// Without the function the drive counts as empty, so cdvdGetDiskType does not go on to
	// classify a disc.
	return CDVDgetDiskType ? CDVDgetDiskType() : CDVD_TYPE_NODISC;
}
s32 TV_CALLBACK PluginGetTrayStatus()
{
	// Any value but 1 counts as a closed tray in cdvdGetDiskType.
	return CDVDgetTrayStatus ? CDVDgetTrayStatus() : 0;
}
s32 TV_CALLBACK PluginCtrlTrayOpen()
{
	return CDVDctrlTrayOpen ? CDVDctrlTrayOpen() : -1;
}
s32 TV_CALLBACK PluginCtrlTrayClose()
{
	return CDVDctrlTrayClose ? CDVDctrlTrayClose() : -1;
}
void TV_CALLBACK PluginNewDiskCB(PluginCallback callback)
{
	if (CDVDnewDiskCB)
		CDVDnewDiskCB(callback);
}
s32 TV_CALLBACK PluginReadSector(u8* dest, u32 lsn, s32 mode)
{
	return CDVDreadSector ? CDVDreadSector(dest, lsn, mode) : -1;
}
s32 TV_CALLBACK PluginGetBuffer2(u8* dest)
{
	return CDVDgetBuffer2 ? CDVDgetBuffer2(dest) : -1;
}
s32 TV_CALLBACK PluginGetDualInfo(s32* dualType, u32* layer1Start)
{
	return CDVDgetDualInfo ? CDVDgetDualInfo(dualType, layer1Start) : -1;
}

// ---------------------------------------------------------------------------------------------------------------
// "NoDisc": an empty drive with its tray closed.

void TV_CALLBACK NoDiscClose() {}
// Succeeds, so that cdvdSourceOpen can return true with no disc in the drive.
s32 TV_CALLBACK NoDiscOpen(const char*)
{
	return 0;
}
s32 TV_CALLBACK NoDiscReadTrack(u32, s32)
{
	return -1;
}
u8* TV_CALLBACK NoDiscGetBuffer()
{
	return nullptr;
}
s32 TV_CALLBACK NoDiscReadSubQ(u32, CdvdSubQ*)
{
	return -1;
}
s32 TV_CALLBACK NoDiscGetTN(CdvdTrackNumbers*)
{
	return -1;
}
s32 TV_CALLBACK NoDiscGetTD(u8, CdvdTrackDescriptor*)
{
	return -1;
}
s32 TV_CALLBACK NoDiscGetTOC(void*)
{
	return -1;
}
// Serves four slots: as a disc type 0 is CDVD_TYPE_NODISC, as a tray status it is not open, and
// for the two tray controls it is success.
s32 TV_CALLBACK NoDiscZero()
{
	return 0;
}
void TV_CALLBACK NoDiscNewDiskCB(PluginCallback) {}
s32 TV_CALLBACK NoDiscReadSector(u8*, u32, s32)
{
	return -1;
}
s32 TV_CALLBACK NoDiscGetBuffer2(u8*)
{
	return -1;
}
s32 TV_CALLBACK NoDiscGetDualInfo(s32*, u32*)
{
	return -1;
}
} // namespace

// Filled by position, so the order must follow the fields of CdvdSourceApi. Several slots share a
// signature, and the compiler would accept them swapped.
const CdvdSourceApi PluginSourceApi = {
	PluginClose,     PluginOpen,       PluginReadTrack,   PluginGetBuffer,     PluginReadSubQ,     PluginGetTN,
	PluginGetTD,     PluginGetTOC,     PluginGetDiskType, PluginGetTrayStatus, PluginCtrlTrayOpen, PluginCtrlTrayClose,
	PluginNewDiskCB, PluginReadSector, PluginGetBuffer2,  PluginGetDualInfo,
};

const CdvdSourceApi NoDiscSourceApi = {
	NoDiscClose,     NoDiscOpen,       NoDiscReadTrack,  NoDiscGetBuffer,   NoDiscReadSubQ, NoDiscGetTN,
	NoDiscGetTD,     NoDiscGetTOC,     NoDiscZero,       NoDiscZero,        NoDiscZero,     NoDiscZero,
	NoDiscNewDiskCB, NoDiscReadSector, NoDiscGetBuffer2, NoDiscGetDualInfo,
};

// ---------------------------------------------------------------------------------------------------------------
// The layer

void (*cdvdRequestPluginClose)() = nullptr;

namespace
{
// Index and table pointer describe the same source and must change together, as cdvdSelectSource
// and cdvdForgetSource do.
int currentSource = CDVDsrc_NoDisc;
const CdvdSourceApi* currentSourceApi = &NoDiscSourceApi;
// No source has been chosen yet (reads go to the no-disc table meanwhile).
bool sourceChosen = false;
// One name per source, kept while another source is current.
wxString sourceFiles[3];
// Negative means not classified yet; the disc-type codes themselves are 0 or more.
s32 diskTypeCache = -1;
isoFile blockDumpWriter;

const CdvdSourceApi& TableOf(int index)
{
	switch (index)
	{
		case CDVDsrc_Iso: return IsoSourceApi;
		case CDVDsrc_Plugin: return PluginSourceApi;
		default: return NoDiscSourceApi;
	}
}

// Where a read mode's data starts inside a raw sector, by the bytes the mode delivers.
u32 RawOffsetOfSize(s32 size)
{
	// In a raw CD sector 12 bytes of sync come first, then 4 of header and, in Mode 2, 8 of
	// subheader, so user data starts at 24.
	switch (size)
	{
		case 2340: return 12;
		case 2328:
		case 2048: return 24;
		default: return 0;
	}
}

// The block dump stores raw sectors; a read hands over only its mode's part, which goes back to its place in one.
void DumpBlock(const u8* data, s32 size, u32 lsn)
{
	// The parts the read mode did not deliver stay zero in the dump.
	u8 raw[isoFile::RawBlockSize] = {};
	const u32 offset = RawOffsetOfSize(size);
	// Limited to the room behind the offset, and a negative size copies nothing. A 2048-byte read
	// fills raw bytes 24 to 2071.
	const u32 count = std::min<u32>(u32(std::max<s32>(size, 0)), isoFile::RawBlockSize - offset);
	std::memcpy(raw + offset, data, count);
	try
	{
		blockDumpWriter.WriteBlock(raw, lsn);
	}
	catch (const Exception::BaseException& ex)
	{
		// A dump that cannot be written must not stop the game: report it once and end the dump.
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		Console.Error(L"Block dumping stopped.");
		blockDumpWriter.Close();
	}
}

u32 DiscBlocks()
{
	// Track 0 stands for the end of the disc, so its start block is the number of blocks. A source
	// that cannot tell yields 0.
	CdvdTrackDescriptor td = {};
	if (currentSourceApi->getTD(0, &td) < 0)
		return 0;
	return td.lsn;
}

// Needs an opened source, because the header records the disc's size. A failure is only logged,
// and the disc stays usable without a dump.
void StartBlockDump(s32 type)
{
	const std::time_t now = std::time(nullptr);
	std::tm local = {};
	localtime_r(&now, &local);
	const wxString name = cdvdBlockDumpName(sourceFiles[currentSource], local);
	const u32 blocks = DiscBlocks();
	const bool dvd = type == CDVD_TYPE_DETCTDVDS || type == CDVD_TYPE_DETCTDVDD || type == CDVD_TYPE_PS2DVD ||
					 type == CDVD_TYPE_DVDV;
	try
	{
		blockDumpWriter.Create(name);
		if (blockDumpWriter.IsWriting())
			blockDumpWriter.WriteHeader(dvd ? 2048 : 2448, blocks);
	}
	catch (const Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		Console.Error(L"The block dump '%ls' could not be started; the disc is read without it.", name.wc_str());
		blockDumpWriter.Close();
	}
}
} // namespace

void cdvdSelectSource(int index)
{
	// Asked for before the switch, while the old source is still the current one.
	if (cdvdRequestPluginClose)
		cdvdRequestPluginClose();
	currentSource = (index == CDVDsrc_Iso || index == CDVDsrc_Plugin) ? index : CDVDsrc_NoDisc;
	currentSourceApi = &TableOf(currentSource);
	sourceChosen = true;
}

bool cdvdIsSourceActive()
{
	return sourceChosen;
}

// Only resets the choice: it closes nothing and keeps the file names and the cached disc type.
void cdvdForgetSource()
{
	currentSource = CDVDsrc_NoDisc;
	currentSourceApi = &NoDiscSourceApi;
	sourceChosen = false;
}

int cdvdCurrentSource()
{
	return currentSource;
}

const CdvdSourceApi& cdvdCurrentSourceApi()
{
	return *currentSourceApi;
}

void cdvdSetSourceFile(int index, const wxString& name)
{
	if (index >= 0 && index < 3)
		sourceFiles[index] = name;
}

const wxString& cdvdSourceFile(int index)
{
	// Lives for the whole run, so a reference to it can be returned for an index out of range.
	static const wxString none;
	return (index >= 0 && index < 3) ? sourceFiles[index] : none;
}

wxString cdvdBlockDumpName(const wxString& sourceFile, const std::tm& when)
{
	// GetName drops both folder and extension, which puts the dump in the current folder.
	wxString base = wxFileName(sourceFile).GetName();
	if (base.IsEmpty())
		base = L"Untitled";
	return base +
		   wxString::Format(L" (%04d-%02d-%02d %02d-%02d-%02d)", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
							when.tm_hour, when.tm_min, when.tm_sec) +
		   L".dump";
}

bool cdvdSourceOpen()
{
	// Registered before opening, so a disc change reported during the open already finds the
	// callback.
	currentSourceApi->newDiskCB(CdvdHostNewDisk);

	const wxString& file = sourceFiles[currentSource];
	// Must stay alive across the open call, which receives a pointer into it.
	const wxCharBuffer utf8 = toUTF8(file);
	const s32 result = currentSourceApi->open(file.IsEmpty() ? nullptr : utf8.data());
	if (result == -1)
		return false;
	if (result == 1)
		throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");

	// Classified before the dump starts because the dump's block size depends on the type. A type
	// still cached from an earlier disc would be returned here, so cdvdSourceClose belongs between
	// two opens.
	const s32 type = cdvdGetDiskType();
	if (!EmuConfig.CdvdDumpBlocks || type == CDVD_TYPE_NODISC)
	{
		// Ends a dump that an earlier open may have left running.
		blockDumpWriter.Close();
		return true;
	}
	StartBlockDump(type);
	return true;
}

void cdvdSourceClose()
{
	blockDumpWriter.Close();
	if (currentSourceApi->close)
		currentSourceApi->close();
	diskTypeCache = -1;
}

s32 cdvdSourceReadTrack(u32 lsn, s32 mode)
{
	// Recorded before the read, since cdvdSourceGetBuffer later uses both values to place the data
	// in the dump. A mode without a known size keeps the previous size.
	cdvdLastReadLsn = lsn;
	if (const s32 size = CdvdReadModeSize(mode); size != 0)
		cdvdLastReadSize = size;
	return currentSourceApi->readTrack(lsn, mode);
}

s32 cdvdSourceGetBuffer(u8* dest)
{
	const s32 result = currentSourceApi->getBuffer2(dest);
	// Only 0 means that dest holds data; with -2 the caller asks again, and dumping then would
	// store bytes that have not arrived.
	if (result == 0 && blockDumpWriter.IsWriting())
		DumpBlock(dest, cdvdLastReadSize, cdvdLastReadLsn);
	return result;
}

s32 cdvdSourceReadSector(u8* dest, u32 lsn)
{
	// Leaves the last track read's block and size alone, so it can run between a track read and
	// its cdvdSourceGetBuffer.
	const s32 result = currentSourceApi->readSector(dest, lsn, CdvdReadMode_2048);
	if (result == 0 && blockDumpWriter.IsWriting())
		DumpBlock(dest, 2048, lsn);
	return result;
}

bool cdvdBlockDumpActive()
{
	return blockDumpWriter.IsWriting();
}

void cdvdResetDiskTypeCache()
{
	diskTypeCache = -1;
}

s32 cdvdGetDiskType()
{
	if (diskTypeCache >= 0)
		return diskTypeCache;
	// An open tray hides the disc. The result is cached as no disc, so a change needs
	// cdvdResetDiskTypeCache or a close to be noticed.
	if (currentSourceApi->getTrayStatus() == 1 || currentSourceApi->getDiskType() == CDVD_TYPE_NODISC)
		diskTypeCache = CDVD_TYPE_NODISC;
	else
		diskTypeCache = cdvdDetectDiskType();
	return diskTypeCache;
}

// Works in stages: physical class, a log of the tracks that also counts audio and data, a search
// of the files if there is data, and last the adjustment for audio tracks. The preset of one track
// stands when the source cannot give track numbers.
s32 cdvdDetectDiskType()
{
	CdvdTrackNumbers tn = {1, 1};
	currentSourceApi->getTN(&tn);

	// The physical class: several tracks make a CD, a disc larger than any CD is a DVD, and otherwise the root
	// directory of a CD image is exactly one sector long.
	s32 physical = CDVD_TYPE_DETCTDVDS;
	bool askLayers = true;
	if (tn.first != tn.last)
	{
		physical = CDVD_TYPE_DETCTCD;
		askLayers = false;
	}
	else if (DiscBlocks() <= 452849)
	{
		// Sector 16 holds the ISO 9660 volume descriptor. Its root directory record starts at byte
		// 156 and has the directory's length at offset 10, hence bytes 166 and 167, low byte
		// first: 0x00 and 0x08 make 2048.
		u8 sector[isoFile::RawBlockSize] = {};
		if (cdvdSourceReadSector(sector, 16) != 0)
		{
			// Neither CD nor DVD could be established, so no class is logged and the layers are
			// not asked for.
			physical = -1;
			askLayers = false;
		}
		else if ((sector[166] | (sector[167] << 8)) == 2048)
		{
			physical = CDVD_TYPE_DETCTCD;
			askLayers = false;
		}
	}
	if (askLayers)
	{
		// Plug-ins answer 0 or 1 when they report the layers; either way a type above 0 means two layers.
		s32 dualType = 0;
		u32 layer1Start = 0;
		if (currentSourceApi->getDualInfo(&dualType, &layer1Start) >= 0 && dualType > 0)
			physical = CDVD_TYPE_DETCTDVDD;
	}

	switch (physical)
	{
		case CDVD_TYPE_DETCTCD:
			Console.WriteLine(L" * CDVD Disk Open: CD, %d tracks (%d to %d):", tn.last - tn.first + 1, tn.first,
							  tn.last);
			break;
		case CDVD_TYPE_DETCTDVDS: Console.WriteLine(L" * CDVD Disk Open: DVD, Single layer or unknown:"); break;
		case CDVD_TYPE_DETCTDVDD: Console.WriteLine(L" * CDVD Disk Open: DVD, Double layer:"); break;
		default: break;
	}

	int audioTracks = 0;
	int dataTracks = 0;
	// An int still ends the loop when the last track is 255, where a u8 would wrap to 0.
	for (int track = tn.first; track <= tn.last; ++track)
	{
		CdvdTrackDescriptor td = {};
		CdvdTrackDescriptor next = {};
		currentSourceApi->getTD(u8(track), &td);
		// A track ends where the next one starts, and the last ends at track 0, the end of the
		// disc. Starts at 0 and 20000 make the first track 20000 sectors long.
		currentSourceApi->getTD(track == tn.last ? 0 : u8(track + 1), &next);
		const s32 sectors = s32(next.lsn - td.lsn);
		if (td.type == 1)
		{
			Console.WriteLine(L" * * Track %d: Audio (%d sectors)", track, sectors);
			++audioTracks;
		}
		else
		{
			Console.WriteLine(L" * * Track %d: Data (Mode %d) (%d sectors)", track, td.type == 0x41 ? 1 : 2, sectors);
			++dataTracks;
		}
	}

	// A disc without data tracks has no files to search and keeps its physical class until the
	// audio check below.
	s32 code = dataTracks > 0 ? cdvdDetectDiskTypeFromFiles(physical) : physical;
	// Audio tracks turn a PlayStation CD code into its audio variant, for example 0x12 into 0x13.
	// Any other code becomes CDVD_TYPE_CDDA, even when the files were not recognised.
	if (audioTracks > 0)
	{
		if (code == CDVD_TYPE_PSCD)
			code = CDVD_TYPE_PSCDDA;
		else if (code == CDVD_TYPE_PS2CD)
			code = CDVD_TYPE_PS2CDDA;
		else
			code = CDVD_TYPE_CDDA;
	}
	return code;
}

namespace
{
s32 DiskTypeFromFiles(s32 physicalClass)
{
	// Declared before the file system that reads through it, so it is destroyed after it.
	CdvdSectorSource source;
	// Optional, so that a failing construction has its own catch while the object remains usable
	// by the checks below.
	std::optional<IsoFileSystem> fileSystem;
	try
	{
		fileSystem.emplace(source);
	}
	catch (const Exception::FileNotFound&)
	{
		return CDVD_TYPE_ILLEGAL;
	}

	try
	{
		// The constructor throws when the file is missing, which leads on to the checks for other
		// files.
		IsoFileStream cnf(*fileSystem, L"SYSTEM.CNF;1");
		// SYSTEM.CNF is a few lines of text; a larger file on a damaged disc is read only this far.
		constexpr s64 MaxCnfBytes = 0x10000;
		std::string text(size_t(std::min<s64>(cnf.Length(), MaxCnfBytes)), '\0');
		// Shortened to the bytes actually read, so the search does not run over padding.
		text.resize(size_t(cnf.Read(text.data(), s64(text.size()))));
		// Must come before the search for "BOOT", which "BOOT2" contains; the other way round PS2
		// discs would be taken for PS1 discs.
		if (text.find("BOOT2") != std::string::npos)
			return physicalClass == CDVD_TYPE_DETCTCD ? CDVD_TYPE_PS2CD : CDVD_TYPE_PS2DVD;
		if (text.find("BOOT") != std::string::npos)
			return CDVD_TYPE_PSCD;
		// Ends the search: a SYSTEM.CNF without a boot line is not followed by the checks for
		// other files.
		return CDVD_TYPE_ILLEGAL;
	}
	catch (const Exception::FileNotFound&)
	{
	}

	try
	{
		// Called only for the exception it throws when the entry is missing; the result is not
		// used.
		fileSystem->FindEntry(L"PSX.EXE;1");
		return CDVD_TYPE_PSCD;
	}
	catch (const Exception::FileNotFound&)
	{
	}

	try
	{
		fileSystem->FindEntry(L"VIDEO_TS/VIDEO_TS.IFO;1");
		return CDVD_TYPE_DVDV;
	}
	catch (const Exception::FileNotFound&)
	{
	}
	return CDVD_TYPE_ILLEGAL;
}
} // namespace

s32 cdvdDetectDiskTypeFromFiles(s32 physicalClass)
{
	// A disc whose file system cannot be read (a directory or SYSTEM.CNF beyond its end, an unreadable block) is
	// no game disc; it still opens.
	try
	{
		return DiskTypeFromFiles(physicalClass);
	}
	catch (const Exception::BadStream& ex)
	{
		Console.Warning(L"(CDVD) The disc's files cannot be read: %ls", ex.GetDiagnosticMessage().wc_str());
		return CDVD_TYPE_ILLEGAL;
	}
}

// ---------------------------------------------------------------------------------------------------------------

s32 CdvdSectorSource::GetSectorCount()
{
	// Clamped because a larger block count would turn negative as an s32.
	return s32(std::min<u32>(DiscBlocks(), 0x7fffffffu));
}

bool CdvdSectorSource::ReadSector(u8* dest, s32 lsn)
{
	// The reader passes signed block numbers, while the source layer takes them unsigned.
	return cdvdSourceReadSector(dest, u32(lsn)) >= 0;
}
