/*
 * Executes the drive's S commands. cdvdWriteSCommand presets a one-byte zero answer, dispatches on
 * the command number to a helper that takes its input from cdvd.params and leaves its answer in
 * cdvd.results with a matching resultCount, then resets the parameter and read positions.
 * Persistent data sits in two small files next to the BIOS, opened and closed again on each access
 * by nvmRead, nvmWrite and mecRead. The configuration commands form a session: 0x40 opens it, 0x41
 * or 0x42 step through its blocks, and 0x43 ends it.
 */
#include "CDVD/Cdvd.h"

#include "BiosTools.h"
#include "CDVD/CdvdSource.h"
#include "Config.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// The NVM's records moved when BIOS 1.70 (version 0x146) rearranged the configuration areas.
constexpr NvmLayout OldLayout = {0x280, 0x300, 0x200, 0x1C8, 0x1C0, 0x1A0, 0x180, 0x198};
constexpr NvmLayout NewLayout = {0x270, 0x2B0, 0x200, 0x1C8, 0x1E0, 0x1B0, 0x180, 0x198};

constexpr const char* RegionNames[] = {"Japan", "USA", "Europe", "Oceania", "Asia", "Russia", "China", "Mexico"};
constexpr u8 DefaultMec[4] = {0x03, 0x06, 0x02, 0x00};

wxString BesideTheBios(const wchar_t* extension)
{
	wxFileName name(EmuConfig.BiosFilename);
	name.SetExt(extension);
	return name.GetFullPath();
}

// Opens a file for reading and writing, creating it with its initial content when it is missing.
std::FILE* OpenOrCreate(const wxString& path, const u8* initial, size_t size, const char* missingWarning)
{
	// Mode "r+b" neither creates nor truncates, so it has to be tried first; "w+b" would wipe
	// stored content.
	std::FILE* file = std::fopen(path.utf8_str(), "r+b");
	if (file)
		return file;
	Console.Warning("%s", missingWarning);
	file = std::fopen(path.utf8_str(), "w+b");
	if (!file || std::fwrite(initial, 1, size, file) != size)
	{
		if (file)
			std::fclose(file);
		throw Exception::CannotCreateStream(path);
	}
	// A new file is left positioned at its end, an existing one at its start, so callers seek
	// before they transfer. The caller closes the file.
	return file;
}

std::FILE* OpenNvm()
{
	static const u8 blank[NvmSize] = {};
	return OpenOrCreate(BesideTheBios(L"nvm"), blank, sizeof(blank), "NVM File Not Found, Creating Blank File");
}

u8 FromBcd(u8 v)
{
	// 0x59 gives 5 * 10 + 9 = 59.
	return u8((v >> 4) * 10 + (v & 0x0F));
}

u8 ToBcd(u32 value)
{
	// Two digits only: 59 gives 0x59, so the value must stay below 100.
	return u8(((value / 10) << 4) | (value % 10));
}

void Results(std::initializer_list<u8> bytes)
{
	// No bounds check here: the list must fit into cdvd.results.
	std::copy(bytes.begin(), bytes.end(), cdvd.results);
	cdvd.resultCount = u8(bytes.size());
}

// Result byte 0 followed by `count` bytes of the NVM.
void ResultsFromNvm(s32 offset, s32 count)
{
	cdvd.results[0] = 0;
	nvmRead(cdvd.results + 1, offset, count);
	cdvd.resultCount = u8(count + 1);
}

void SubQ()
{
	// Zeroed first, so a source that fails without filling it in yields zeros after the error
	// byte.
	CdvdSubQ subq = {};
	const s32 result = cdvdCurrentSourceApi().readSubQ(cdvd.sector, &subq);
	cdvd.results[0] = result == -1 ? 0x80 : 0;
	std::memcpy(cdvd.results + 1, &subq, sizeof(subq));
	cdvd.resultCount = 11;
}

// The first parameter selects a subcommand; data to be written follows it from params[1].
void Mecacon()
{
	const NvmLayout& nvm = cdvdNvmLayout();
	switch (cdvd.params[0])
	{
		case 0x00:
			mecRead(cdvd.results);
			cdvd.resultCount = 4;
			break;
		case 0x44:
			nvmWrite(cdvd.params + 1, nvm.recordA, 8);
			Results({0});
			break;
		case 0x45: ResultsFromNvm(nvm.recordA, 8); break;
		case 0xFD: Results({0x00, 0x04, 0x12, 0x10, 0x01, 0x30}); break;
		default:
			Console.Warning("*Unknown Mecacon Command param[0]=%02X", cdvd.params[0]);
			Results({0x80});
			break;
	}
}

void ReadClock()
{
	Results({0, ToBcd(cdvd.rtcSecond), ToBcd(cdvd.rtcMinute), ToBcd(cdvd.rtcHour), 0, ToBcd(cdvd.rtcDay),
			 ToBcd(cdvd.rtcMonth), ToBcd(cdvd.rtcYear)});
}

void SetClock()
{
	// The last seven parameter bytes: second, minute, hour, an unused byte, day, month, year. Bytes before the
	// first parameter (a command sent with fewer than seven) count as zero.
	auto param = [](int back) -> u8
	{
		// Counted back from the write position, which is why cdvdWriteSCommand resets it only
		// after the dispatch. With seven bytes sent, param(7) is params[0] and param(1) is
		// params[6].
		const int at = int(cdvd.paramWritePos) - back;
		return at >= 0 ? cdvd.params[at] : 0;
	};
	cdvd.rtcSecond = FromBcd(param(7));
	// The remainder keeps the clock field in range: 0x75 decodes to 75 and is stored as 15.
	cdvd.rtcMinute = u8(FromBcd(param(6)) % 60);
	cdvd.rtcHour = u8(FromBcd(param(5)) % 24);
	cdvd.rtcPad = 0;
	cdvd.rtcDay = FromBcd(param(3));
	// The top bit is dropped before decoding, so it cannot add 80 to the month.
	cdvd.rtcMonth = FromBcd(param(2) & 0x7F);
	cdvd.rtcYear = FromBcd(param(1));
	Results({0});
}

void NvmReadWord()
{
	// The address counts 16-bit words, high byte first. The last valid one, 0x1FF, lies at byte
	// offset 0x3FE.
	const u32 address = (u32(cdvd.params[0]) << 8) | cdvd.params[1];
	if (address >= 0x200)
	{
		Results({0xFF});
		return;
	}
	u8 word[2];
	nvmRead(word, s32(address * 2), 2);
	// Stored least significant byte first, answered most significant byte first.
	Results({0, word[1], word[0]});
}

void NvmWriteWord()
{
	const u32 address = (u32(cdvd.params[0]) << 8) | cdvd.params[1];
	if (address >= 0x200)
	{
		Results({0xFF});
		return;
	}
	// The parameters carry the high byte first and the file holds the low byte first, hence the
	// swap that mirrors NvmReadWord.
	const u8 word[2] = {cdvd.params[3], cdvd.params[2]};
	nvmWrite(word, s32(address * 2), 2);
	Results({0});
}

void RegionParameters()
{
	const NvmLayout& nvm = cdvdNvmLayout();
	u8 mec[4];
	mecRead(mec);
	std::memcpy(cdvd.results + 1, mec, 4);
	// Overlaps the last two bytes just copied from the MEC: the region record owns results 3 to
	// 10.
	nvmRead(cdvd.results + 3, nvm.region, 8);
	if (DevelLogEnabled)
	{
		char record[9] = {};
		std::memcpy(record, cdvd.results + 3, 8);
		// The controller knows eight regions; any other value names none.
		DevConsole.WriteLine("REGION PARAMS = %s %s", mec[0] < 8 ? RegionNames[mec[0]] : "Unknown", record);
	}
	cdvd.results[2] = 0;
	std::memset(cdvd.results + 11, 0, 4);
	// The region number becomes a bit mask: 3 gives 1 << 3 = 0x08, and a number of 8 or more gives
	// no bit at all. Byte 0 keeps the zero set by cdvdWriteSCommand.
	cdvd.results[1] = mec[0] < 8 ? u8(1u << mec[0]) : 0;
	cdvd.resultCount = 15;
}

struct ConfigArea
{
	// Byte offset in the NVM; blocks are 16 bytes each.
	s32 offset;
	s32 blocks; // 0: no limit of its own
};

ConfigArea AreaOf(u8 area)
{
	const NvmLayout& nvm = cdvdNvmLayout();
	switch (area)
	{
		case 0: return {nvm.config0, 4};
		case 1: return {nvm.config1, 2};
		case 2: return {nvm.config2, 7};
		default: return {nvm.config1, 0};
	}
}

void ConfigRead()
{
	// The answer is 16 bytes long in every case, including the refused ones.
	cdvd.resultCount = 16;
	// Reading needs a session opened with mode 0; ConfigWrite needs mode 1.
	if (cdvd.configMode != 0)
	{
		cdvd.results[0] = 0x80;
		std::memset(cdvd.results + 1, 0, 15);
		return;
	}
	if (cdvd.configBlock >= cdvd.configBlockCount)
		return; // nothing read: the bytes of the previous command stay
	const ConfigArea area = AreaOf(cdvd.configArea);
	// Beyond the area's own size the answer is zeros and the block counter stays put, so reads
	// cannot run into the neighbouring records.
	if (area.blocks && cdvd.configBlock >= area.blocks)
	{
		std::memset(cdvd.results, 0, 16);
		return;
	}
	// Block 2 of an area at 0x280 is read from 0x280 + 2 * 16 = 0x2A0.
	nvmRead(cdvd.results, area.offset + cdvd.configBlock * 16, 16);
	++cdvd.configBlock;
}

void ConfigWrite()
{
	// The answer is 0 even when the checks below drop the write.
	Results({0});
	const ConfigArea area = AreaOf(cdvd.configArea);
	if (cdvd.configMode != 1 || cdvd.configBlock >= cdvd.configBlockCount ||
		(area.blocks && cdvd.configBlock >= area.blocks))
		return;
	nvmWrite(cdvd.params, area.offset + cdvd.configBlock * 16, 16);
	++cdvd.configBlock;
}
} // namespace

const NvmLayout& cdvdNvmLayout()
{
	return BiosVersion < 0x146 ? OldLayout : NewLayout;
}

void nvmRead(u8* buffer, s32 offset, s32 count)
{
	// Cleared before anything can fail, so bytes outside the NVM or missing from a short file read
	// as zero.
	std::memset(buffer, 0, size_t(std::max(count, 0)));
	// Cuts a range that crosses the end: 8 bytes starting 4 before the end become 4. A negative
	// offset is rejected by the condition below.
	const s32 inside = std::min(count, NvmSize - offset);
	std::FILE* file = OpenNvm();
	if (offset >= 0 && inside > 0 && std::fseek(file, offset, SEEK_SET) == 0)
	{
		if (std::fread(buffer, 1, size_t(inside), file) != size_t(inside))
			Console.Warning("NVM file is shorter than %d bytes.", NvmSize);
	}
	std::fclose(file);
}

void nvmWrite(const u8* data, s32 offset, s32 count)
{
	// The part of the data past the end of the NVM is dropped, which keeps the file from growing.
	const s32 inside = std::min(count, NvmSize - offset);
	std::FILE* file = OpenNvm();
	if (offset >= 0 && inside > 0 && std::fseek(file, offset, SEEK_SET) == 0)
	{
		if (std::fwrite(data, 1, size_t(inside), file) != size_t(inside))
			Console.Error("Cannot write the NVM file.");
	}
	std::fclose(file);
}

void mecRead(u8* buffer)
{
	// Defaults go in first, so a short file still leaves sensible values in the bytes it lacks.
	std::memcpy(buffer, DefaultMec, 4);
	std::FILE* file = OpenOrCreate(BesideTheBios(L"mec"), DefaultMec, sizeof(DefaultMec),
								   "MEC File Not Found, creating substitute...");
	// Needed after a creation, when the position is behind the bytes just written.
	std::rewind(file);
	if (std::fread(buffer, 1, 4, file) != 4)
		Console.Warning("MEC file is shorter than 4 bytes.");
	std::fclose(file);
}

void cdvdWriteSCommand(u8 value)
{
	const NvmLayout& nvm = cdvdNvmLayout();
	cdvd.sCommand = value;
	// Default answer for helpers that set only part of it. Byte 0 is therefore 0 even where a
	// command otherwise keeps older result bytes.
	cdvd.results[0] = 0;
	cdvd.resultCount = 1;

	switch (value)
	{
		case 0x02: SubQ(); break;
		case 0x03: Mecacon(); break;
		case 0x05: Results({u8(cdvd.status == 1 ? 1 : 0)}); break;
		case 0x06:
			if (cdvd.params[0] == 0)
				cdvdOpenTray();
			else
				cdvdCloseTray();
			Results({0});
			break;
		case 0x08: ReadClock(); break;
		case 0x09: SetClock(); break;
		case 0x0A: NvmReadWord(); break;
		case 0x0B: NvmWriteWord(); break;

		case 0x0F:
		case 0x14:
		case 0x16:
		case 0x1B:
		case 0x1C:
		case 0x24:
		case 0x29:
		case 0x31: Results({0}); break;

		case 0x12: ResultsFromNvm(nvm.recordB, 8); break;
		case 0x13:
			nvmWrite(cdvd.params + 1, nvm.recordB, 8);
			Results({0});
			break;
		case 0x15: Results({5}); break;
		// The first parameter is a byte offset added to the record's start; 0x18 writes with the
		// same addressing.
		case 0x17: ResultsFromNvm(nvm.recordC + cdvd.params[0], 8); break;
		case 0x18:
			nvmWrite(cdvd.params + 1, nvm.recordC + cdvd.params[0], 8);
			Results({0});
			break;
		case 0x1A: Results({1}); break;
		case 0x1E: Results({0x00, 0x14, 0x00, 0x00, 0x00}); break;
		case 0x20: Results({0x00, 0x01, 0x00}); break;
		case 0x22:
			std::memset(cdvd.results, 0, 10);
			cdvd.resultCount = 10;
			break;
		case 0x32:
			// Answers byte 1 as the previous command left it.
			cdvd.resultCount = 2;
			break;
		case 0x36: RegionParameters(); break;
		case 0x37: ResultsFromNvm(nvm.recordD, 8); break;
		case 0x38:
			// The data starts at params[0] here, whereas 0x3E below skips two leading bytes.
			nvmWrite(cdvd.params, nvm.recordD, 8);
			Results({0});
			break;
		case 0x3E:
			nvmWrite(cdvd.params + 2, nvm.region, 8);
			Results({0});
			break;
		case 0x40:
			cdvd.configMode = cdvd.params[0];
			cdvd.configArea = cdvd.params[1];
			cdvd.configBlockCount = cdvd.params[2];
			// Each session starts at block 0, and ConfigRead and ConfigWrite advance it after a
			// transfer.
			cdvd.configBlock = 0;
			Results({0});
			break;
		case 0x41: ConfigRead(); break;
		case 0x42: ConfigWrite(); break;
		case 0x43:
			cdvd.configMode = 0;
			cdvd.configArea = 0;
			// With a count of 0 and mode 0, later block reads fetch nothing and block writes are
			// dropped until 0x40 opens a new session.
			cdvd.configBlockCount = 0;
			cdvd.configBlock = 0;
			Results({0});
			break;

		default:
			Console.WriteLine("SCMD Unknown %x", value);
			Results({0});
			break;
	}

	// Done last, once the answer is complete; the next command's parameters then start from
	// position 0.
	cdvd.sStatus &= u8(~0x40);
	cdvd.resultReadPos = 0;
	cdvd.paramCount = 0;
	cdvd.paramWritePos = 0;
}
