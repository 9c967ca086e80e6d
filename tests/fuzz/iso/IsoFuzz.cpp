// Disc images from anywhere: the ISO 9660 reader over random sectors, and the "Iso" disc source over a random image
// file. The reader walks every directory it can reach and reads every file it finds, bounded only by the disc; the
// source is opened, classified (which reads SYSTEM.CNF through the reader), asked for its tracks, table of
// contents, sub-channel and dual-layer information, and read in every mode. Nothing may read outside a buffer,
// loop without end or trust a size the image states.
//
// Input: byte 0 picks the way (bit 0: the disc source over a file; else the reader over sectors). For the reader,
// bytes 1-4 are the sector count the source reports and the rest are the sectors from 16 on, repeated over the
// whole disc; for the disc source, bit 1 of byte 0 puts 16 empty 2048-byte sectors before the rest, which is the
// image file.

#include "FuzzSupport.h"

#include "CDVD/BootElf.h"
#include "CDVD/CdvdSource.h"
#include "CDVD/IsoFileSystem.h"
#include "CDVD/IsoSource.h"
#include "Config.h"

#include "Utilities/Exceptions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
constexpr u32 SectorSize = IsoFolder::SectorSize;

// Sector 16 on is the input, again and again; sectors 0-15 (the system area) are empty.
class InputSectors final : public IsoSectorSource
{
public:
	InputSectors(const uint8_t* data, size_t size, s32 count) : m_data(data), m_size(size), m_count(count) {}
	s32 GetSectorCount() override { return m_count; }
	bool ReadSector(u8* dest, s32 lsn) override
	{
		std::memset(dest, 0, SectorSize);
		if (lsn < 0 || (m_count > 0 && lsn >= m_count))
			return false;
		const size_t sectors = (m_size + SectorSize - 1) / SectorSize;
		if (lsn < 16 || sectors == 0)
			return true;
		const size_t at = (static_cast<size_t>(lsn - 16) % sectors) * SectorSize;
		std::memcpy(dest, m_data + at, std::min<size_t>(SectorSize, m_size - at));
		return true;
	}

private:
	const uint8_t* m_data;
	size_t m_size;
	s32 m_count;
};

volatile u32 sink;

// Every folder below `folder` to a depth of 8, every file read to its end (at most 64 KB of each).
void Walk(IsoSectorSource& source, const IsoFolder& folder, int depth, int& budget)
{
	for (const IsoEntry& entry : folder.GetEntries())
	{
		if (--budget < 0)
			return;
		if (entry.IsDirectory())
		{
			if (depth < 8 && entry.name != L"." && entry.name != L"..")
			{
				const IsoFolder inner(source, entry);
				Walk(source, inner, depth + 1, budget);
			}
			continue;
		}
		IsoFileStream file(source, entry);
		u8 buffer[4096];
		for (int i = 0; i < 16 && !file.IsEof(); ++i)
			sink = sink + static_cast<u32>(file.Read(buffer, sizeof(buffer)));
		file.Rewind();
		sink = sink + static_cast<u32>(file.ReadLine().size());
		(void)folder.FindEntry(entry.name);
	}
}

void ReadFileSystem(const uint8_t* data, size_t size)
{
	if (size < 4)
		return;
	s32 count;
	std::memcpy(&count, data, 4);
	InputSectors source(data + 4, size - 4, count);
	try
	{
		const IsoFileSystem root(source);
		int budget = 512;
		Walk(source, root, 0, budget);
		for (const wchar_t* path : {L"SYSTEM.CNF;1", L"cdrom0:\\SYSTEM.CNF;1", L"\\A\\B\\C", L"/", L"A/"})
			try
			{
				(void)root.FindEntry(path);
			}
			catch (Exception::BaseException&)
			{
			}
	}
	catch (Exception::BaseException&)
	{
		// Refused: the expected outcome for most inputs.
	}
}

const std::string& ImagePath()
{
	static const struct Folder
	{
		std::filesystem::path path;
		Folder()
		{
			std::string pattern = (std::filesystem::temp_directory_path() / "tavri-iso-fuzz-XXXXXX").string();
			if (!mkdtemp(pattern.data()))
				std::abort();
			path = pattern;
		}
		~Folder()
		{
			std::error_code ec;
			std::filesystem::remove_all(path, ec);
		}
	} folder;
	static const std::string image = (folder.path / "disc.iso").string();
	return image;
}

void ReadDiscSource(const uint8_t* data, size_t size, bool systemArea)
{
	FILE* file = std::fopen(ImagePath().c_str(), "wb");
	if (!file)
		std::abort();
	if (systemArea)
	{
		static const std::vector<u8> empty(16 * SectorSize);
		std::fwrite(empty.data(), 1, empty.size(), file);
	}
	if (size)
		std::fwrite(data, 1, size, file);
	std::fclose(file);

	EmuConfig.CdvdDumpBlocks = false;
	cdvdSelectSource(CDVDsrc_Iso);
	cdvdSetSourceFile(CDVDsrc_Iso, wxString::FromUTF8(ImagePath()));
	if (!cdvdSourceOpen())
		return;
	sink = sink + static_cast<u32>(cdvdGetDiskType());
	wxString elf;
	sink = sink + static_cast<u32>(GetElfName(elf));

	const CdvdSourceApi& api = cdvdCurrentSourceApi();
	CdvdTrackNumbers tracks{};
	api.getTN(&tracks);
	CdvdTrackDescriptor td{};
	api.getTD(0, &td);
	const u32 end = td.lsn;
	for (u32 track = tracks.first; track <= tracks.last && track < 8; ++track)
		api.getTD(static_cast<u8>(track), &td);
	static u8 toc[2048];
	api.getTOC(toc);
	s32 layerType = 0;
	u32 layer1 = 0;
	api.getDualInfo(&layerType, &layer1);
	u8 buffer[2448];
	for (const u32 lsn : {0u, 16u, 17u, end / 2, end - 1, end, end + 1, 0xffffffffu})
	{
		CdvdSubQ subq{};
		api.readSubQ(lsn, &subq);
		for (s32 mode = 0; mode < 5; ++mode)
			if (cdvdSourceReadTrack(lsn, mode) == 0)
				cdvdSourceGetBuffer(buffer);
		cdvdSourceReadSector(buffer, lsn);
	}
	cdvdSourceClose();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 1)
		return 0;
	if (data[0] & 1)
		ReadDiscSource(data + 1, size - 1, data[0] & 2);
	else
		ReadFileSystem(data + 1, size - 1);
	return 0;
}
