/*
 * Serves memory cards from host files through a table of functions. Creating an instance fills in
 * its card operations and makes it the active set; opening it then gives each usable slot a file,
 * writing an erased card where there is none. Reads, saves and erases find their file from port
 * and slot, check the range against the file's length and seek past a PS1 header. Without a file
 * they report success and touch nothing on the host. The operations share file positions and a
 * scratch buffer without locking, so calls must not overlap.
 */
#include "IOP/McdFile.h"

#include "Config.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <sys/stat.h>
#include <wx/intl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

McdCardApi* mcdActiveCard = nullptr;
McdSlotSettings mcdSlotSettings[mcdSlotCount];

namespace
{
void LogSlotProblem(u32 slotIndex, const wxString& text)
{
	Console.Error(L"McdSlot %u: %ls", slotIndex, text.wc_str());
}
} // namespace

void (*mcdReportSlotProblem)(u32 slotIndex, const wxString& text) = LogSlotProblem;

namespace
{
// Both lengths are a 131,072-byte card plus its header: 131,072 + 64 and 131,072 + 3,904.
constexpr u32 ps1ShortHeaderFile = 131136;
constexpr u32 ps1LongHeaderFile = 134976;
constexpr u32 checksumChunk = 33792;

struct McdSlotFile
{
	std::FILE* file = nullptr;
	wxString path;
};

// The component's state: a file per slot, an erase block of 0xff and a scratch buffer for the
// read-modify-write of a save.
struct FileMcdSet
{
	McdSlotFile slots[mcdSlotCount];
	u8 erased[mcdEraseBlockSize];
	std::vector<u8> scratch;

	FileMcdSet() { std::memset(erased, 0xff, sizeof(erased)); }
	~FileMcdSet() { Close(); }
	// Nulling each pointer makes a second Close harmless, as when the destructor runs after
	// closeSlots, and makes slotFile treat the slot as empty.
	void Close()
	{
		for (McdSlotFile& slot : slots)
			if (slot.file)
			{
				std::fclose(slot.file);
				slot.file = nullptr;
			}
	}
};

struct FileMcdInstance
{
	// Has to stay the first member: the manager holds only this pointer, and
	// componentDeleteInstance casts it back to the whole instance.
	McdCardApi api;
	FileMcdSet set;
};

// Card operations carry no instance: they reach the one the manager created.
FileMcdSet* activeSet = nullptr;

// Null stands for no instance, a port or slot that does not exist, or a slot without an open file.
// For a bad pair mcdSlotIndex answers 8, which the bound rejects before the array is indexed.
std::FILE* slotFile(u32 port, u32 slot)
{
	const u32 index = mcdSlotIndex(port, slot);
	return activeSet && index < mcdSlotCount ? activeSet->slots[index].file : nullptr;
}

s64 fileLength(std::FILE* file)
{
	struct stat info;
	if (fstat(fileno(file), &info) != 0)
		return -1;
	return info.st_size;
}

// The bytes of a PS1 card file's header that lie before card address 0, by the file's length.
u32 headerOf(std::FILE* file)
{
	switch (fileLength(file))
	{
		case ps1ShortHeaderFile: return 64;
		case ps1LongHeaderFile: return 3904;
		default: return 0;
	}
}

bool seekTo(std::FILE* file, u64 offset)
{
	return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Whether the card holds the bytes [address, address + length): the card is the file after its header, and an
// access beyond it would grow the file (a write) or read nothing (a read). Logs the refusal once per access.
bool onCard(std::FILE* file, u32 address, u32 length, const char* what)
{
	const s64 size = fileLength(file);
	// Summed in 64 bits, since address + length can wrap in 32: 0xfffffff0 + 0x20 would come out
	// as 0x10 and pass. On a 131,136-byte PS1 file, 128 bytes at 130,944 end at 64 + 130,944 + 128
	// = 131,136 and just fit.
	const u64 end = u64(headerOf(file)) + address + length;
	if (size >= 0 && end <= static_cast<u64>(size))
		return true;
	Console.Warning("(FileMcd) Card %s of %u bytes at 0x%x refused: the card file holds %lld bytes", what, length,
					address, static_cast<long long>(size));
	return false;
}

bool createCard(const wxString& path)
{
	Console.WriteLine(L"(FileMcd) Creating new %uMB memory card: %ls", 8u, path.wc_str());
	return WriteErasedCardFile(path, 8);
}

void openSlots(McdCardApi*, void*)
{
	if (!activeSet)
		return;
	for (u32 index = 0; index < mcdSlotCount; ++index)
	{
		if ((index >= 2 && index <= 4 && !EmuConfig.MultitapPort0_Enabled) ||
			(index >= 5 && !EmuConfig.MultitapPort1_Enabled))
			continue;
		McdSlotFile& slot = activeSet->slots[index];
		// An open file is kept, so opening again only fills slots that have none; a changed path
		// takes effect after a close.
		if (slot.file)
			continue;
		const McdSlotSettings& settings = mcdSlotSettings[index];
		slot.path = settings.path;
		const bool skipped = !settings.enabled || settings.path.IsEmpty();
		const wxString shown = !settings.enabled         ? wxString(L"[disabled]")
							   : settings.path.IsEmpty() ? wxString(L"[empty filename]")
														 : settings.path;
		Console.WriteLine(skipped ? ConsoleColor::Gray : ConsoleColor::Green, L"McdSlot %u: %ls", index,
						  shown.wc_str());
		if (skipped)
			continue;

		std::error_code ec;
		const auto length = std::filesystem::file_size(std::filesystem::path(settings.path.utf8_str().data()), ec);
		// A failed size query counts as a missing card, and an empty file is filled like a new
		// one.
		if (ec || length == 0)
		{
			if (!createCard(settings.path))
			{
				mcdReportSlotProblem(
					index, wxString::Format(L"Could not create a memory card: \n\n%ls\n\n", settings.path.wc_str()));
				continue;
			}
		}
		slot.file = std::fopen(settings.path.utf8_str(), "r+b");
		if (!slot.file)
			mcdReportSlotProblem(
				index, wxString::Format(L"Access denied to memory card: \n\n%ls\n\n", settings.path.wc_str()));
	}
}

void closeSlots(McdCardApi*)
{
	if (activeSet)
		activeSet->Close();
}

bool cardPresent(u32 port, u32 slot)
{
	return slotFile(port, slot) != nullptr;
}

void cardSizeInfo(u32 port, u32 slot, CardSizeInfo* out)
{
	out->sectorSize = 512;
	out->eraseBlockSize = 16;
	std::FILE* file = slotFile(port, slot);
	const s64 length = file ? fileLength(file) : -1;
	// With no file or an unknown length, the answer is the size of a new 8 MB card: 8,650,752 /
	// 528 = 16,384 = 0x4000 sectors.
	out->mcdSizeInSectors = length >= 0 ? static_cast<u32>(length / mcdSectorSize) : 0x4000;
}

// An empty slot reads as zeros with success, a range off the card as 0xff bytes with failure. A
// failed seek leaves dest untouched; a short read is padded with zeros and fails.
bool cardRead(u32 port, u32 slot, u8* dest, u32 address, u32 length)
{
	std::FILE* file = slotFile(port, slot);
	if (!file)
	{
		std::memset(dest, 0, length);
		if (DevelLogEnabled)
			DevConsole.Error("(FileMcd) Ignoring attempted read from disabled slot.");
		return true;
	}
	if (!onCard(file, address, length, "read"))
	{
		std::memset(dest, 0xff, length);
		return false;
	}
	if (!seekTo(file, static_cast<u64>(headerOf(file)) + address))
		return false;
	const size_t got = std::fread(dest, 1, length, file);
	if (got < length)
		std::memset(dest + got, 0, length - got);
	return got == length;
}

bool cardSave(u32 port, u32 slot, const u8* src, u32 address, u32 length)
{
	std::FILE* file = slotFile(port, slot);
	if (!file)
	{
		if (DevelLogEnabled)
			DevConsole.Error("(FileMcd) Ignoring attempted save/write to disabled slot.");
		return true;
	}
	if (!onCard(file, address, length, "write"))
		return false;
	// Flash: a write can only clear bits. Read what is there, AND the new bytes in, write it back.
	std::vector<u8>& old = activeSet->scratch;
	if (old.size() < length)
		old.resize((length + 4095) & ~4095u);
	const u64 offset = static_cast<u64>(headerOf(file)) + address;
	if (!seekTo(file, offset) || std::fread(old.data(), 1, length, file) != length)
		return false;
	for (u32 i = 0; i < length; ++i)
	{
		// A bit set in src but already clear on the card cannot come back: old 0xf0 and src 0x3c
		// leave 0x30, and 0x3c & ~0xf0 = 0x0c triggers the warning. The save still goes on.
		if (src[i] & ~old[i])
			Console.Warning("(FileMcd) Warning: writing to uncleared data.");
		old[i] &= src[i];
	}
	// The read moved the position, and C also requires a seek between reading and writing the same
	// stream. Flushing now lets this call report a failure to hand the bytes to the host.
	return seekTo(file, offset) && std::fwrite(old.data(), 1, length, file) == length && std::fflush(file) == 0;
}

bool cardEraseBlock(u32 port, u32 slot, u32 address)
{
	std::FILE* file = slotFile(port, slot);
	if (!file)
	{
		if (DevelLogEnabled)
			DevConsole.Error("MemoryCard: Ignoring erase for disabled slot.");
		return true;
	}
	// The address is a byte position and is not rounded to a block; all 8,448 bytes from it must
	// fit on the card.
	if (!onCard(file, address, mcdEraseBlockSize, "erase"))
		return false;
	return seekTo(file, static_cast<u64>(headerOf(file)) + address) &&
		   std::fwrite(activeSet->erased, 1, sizeof(activeSet->erased), file) == sizeof(activeSet->erased) &&
		   std::fflush(file) == 0;
}

// XOR of the card as 64-bit little-endian words over whole 33,792-byte chunks; a remainder is left out.
u64 cardChecksum(u32 port, u32 slot)
{
	std::FILE* file = slotFile(port, slot);
	if (!file)
		return 0;
	const s64 length = fileLength(file);
	if (length < 0 || !seekTo(file, headerOf(file)))
		return 0;
	u64 sum = 0;
	u64 chunk[checksumChunk / 8];
	// The count comes from the whole file length, header included, which gives 3 chunks for either
	// PS1 length and 256 for an 8 MB card. A freshly erased card sums to 0, because its equal
	// words cancel in pairs.
	for (s64 n = length / checksumChunk; n > 0; --n)
	{
		if (std::fread(chunk, 1, sizeof(chunk), file) != sizeof(chunk))
			break;
		for (const u64 word : chunk)
			sum ^= word;
	}
	return sum;
}

const char* componentName()
{
	return "ZivodEdod Mcd";
}

const u8* componentVersion()
{
	static const u8 version[12] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1b, 0x13, 0x00, 0x00};
	return version;
}

constexpr s32 mcdTypeIndex = 8;

bool componentSupports(s32 typeIndex)
{
	return typeIndex == mcdTypeIndex;
}

McdCardApi* componentNewInstance(s32 typeIndex)
{
	if (typeIndex != mcdTypeIndex)
		return nullptr;
	FileMcdInstance* instance = new (std::nothrow) FileMcdInstance;
	if (!instance)
	{
		Console.Error("Allocation failed on Component_FileMcd! (out of memory?)");
		return nullptr;
	}
	instance->api = McdCardApi{};
	instance->api.open = openSlots;
	instance->api.close = closeSlots;
	instance->api.present = cardPresent;
	instance->api.sizeInfo = cardSizeInfo;
	instance->api.read = cardRead;
	instance->api.save = cardSave;
	instance->api.eraseBlock = cardEraseBlock;
	instance->api.checksum = cardChecksum;
	activeSet = &instance->set;
	return &instance->api;
}

void componentDeleteInstance(McdCardApi* api)
{
	// The record of operations is the instance's first member.
	FileMcdInstance* instance = reinterpret_cast<FileMcdInstance*>(api);
	if (!instance)
		return;
	// Deleting an older instance must not detach a newer one that has become active.
	if (activeSet == &instance->set)
		activeSet = nullptr;
	delete instance;
}

void componentNothing(void*) {}
} // namespace

const McdLibraryApi FileMcd = {
	componentName,           componentVersion, componentSupports, componentNewInstance,
	componentDeleteInstance, componentNothing, componentNothing,
};

u32 mcdSlotIndex(u32 port, u32 slot)
{
	if (port > 1 || slot > 3)
		return mcdSlotCount;
	if (slot == 0)
		return port;
	return port == 0 ? slot + 1 : slot + 4;
}

wxString FileMcd_GetDefaultName(u32 slotIndex)
{
	if (slotIndex < 2)
		return wxString::Format(L"Mcd%03u.ps2", slotIndex + 1);
	// Undoes mcdSlotIndex, then counts from 1: index 7 is port 1, slot 3, named
	// Mcd-Multitap2-Slot04.ps2.
	const u32 port = slotIndex < 5 ? 0 : 1;
	const u32 slot = port == 0 ? slotIndex - 1 : slotIndex - 4;
	return wxString::Format(L"Mcd-Multitap%u-Slot%02u.ps2", port + 1, slot + 1);
}

bool WriteErasedCardFile(const wxString& path, u32 megabytes)
{
	std::FILE* file = std::fopen(path.utf8_str(), "wb");
	if (!file)
		return false;
	u8 block[mcdEraseBlockSize];
	std::memset(block, 0xff, sizeof(block));
	// This is 128 erase blocks per megabyte: 8 gives 1,024 blocks, or 8,388,608 data bytes plus
	// the error-correction bytes.
	const u32 blocks = megabytes * (mcdNewCardBlocks / 8);
	bool ok = true;
	for (u32 i = 0; i < blocks && ok; ++i)
		ok = std::fwrite(block, 1, sizeof(block), file) == sizeof(block);
	// A full disk may take every write and refuse only the close.
	ok = (std::fclose(file) == 0) && ok;
	if (!ok)
	{
		// A partial card would later read as truncated; only a regular file is ours to remove.
		struct stat st;
		if (::stat(path.utf8_str(), &st) == 0 && S_ISREG(st.st_mode))
			std::remove(path.utf8_str());
	}
	return ok;
}

bool CreateCardFile(const wxString& path, u32 megabytes)
{
	Console.WriteLine(L"(FileMcd) Creating new %uMB memory card: '%ls'", megabytes, path.wc_str());
	return WriteErasedCardFile(path, megabytes);
}

bool FileMcd_IsValidNewFileName(const wxString& name, const wxString& folder, wxString& message, u32 minLength)
{
	namespace fs = std::filesystem;
	if (name.IsEmpty() || name.length() < minLength)
	{
		message = wxGetTranslation(L"File name empty or too short");
		return false;
	}
	// The name with its parent steps resolved must still lie in the folder itself.
	const fs::path base = fs::path(folder.utf8_str().data()).lexically_normal();
	// Joining an absolute name drops base altogether, so the parent comparison has to judge that
	// too. With folder /a/b, ../x.ps2 resolves to /a/x.ps2 and sub/x.ps2 has parent /a/b/sub; both
	// are refused.
	const fs::path full = (base / fs::path(name.utf8_str().data())).lexically_normal();
	const fs::path parent = full.parent_path();
	// A folder given with a trailing slash normalises to a path without a file name; parent_path
	// takes the slash off, so both spellings compare equal.
	const fs::path baseDir = base.has_filename() ? base : base.parent_path();
	if (parent != baseDir)
	{
		message = L"File name outside of required directory";
		return false;
	}
	std::error_code ec;
	if (fs::is_regular_file(full, ec))
	{
		message = L"File name already exists";
		return false;
	}
	// Mode wx fails if the name exists in any form, so the probe cannot overwrite anything. It
	// tests that the host permits the file, which is removed again below.
	std::FILE* probe = std::fopen(full.c_str(), "wx");
	if (!probe)
	{
		message = wxGetTranslation(L"The Operating-System prevents this file from being created");
		return false;
	}
	std::fclose(probe);
	fs::remove(full, ec);
	message = L"[OK - New file name is valid]";
	return true;
}
