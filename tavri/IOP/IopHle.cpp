#include "IOP/IopHle.h"

#include "Config.h"
#include "EE/R5900.h"
#include "Hw/ShiftJis.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace
{
constexpr u32 importTableMarker = 0x41e00000;
// A module's import table lists its stubs right after its header; no library imports anywhere near
// this many functions, and the bound keeps a stray J from scanning all of memory.
constexpr u32 importScanWords = 0x4000;

struct HleEntry
{
	char library[8];
	u32 index;
	IrxHleHandler handler;
};

// The firmware services the host performs itself.
constexpr std::array<HleEntry, 6> hleTable = {{
	{{'s', 'y', 's', 'm', 'e', 'm', 0, 0}, 14, hleKprintf},
	{{'i', 'o', 'm', 'a', 'n', 0, 0, 0}, 4, hleIomanOpen},
	{{'i', 'o', 'm', 'a', 'n', 0, 0, 0}, 5, hleIomanClose},
	{{'i', 'o', 'm', 'a', 'n', 0, 0, 0}, 6, hleIomanRead},
	{{'i', 'o', 'm', 'a', 'n', 0, 0, 0}, 7, hleIomanWrite},
	{{'i', 'o', 'm', 'a', 'n', 0, 0, 0}, 8, hleIomanLseek},
}};

// ---- Guest memory ----------------------------------------------------------------------------------

constexpr u32 pageSize = 0x10000;
constexpr u32 sifPage = 0x1d00; // the SIF registers: a page of the read table backed by 256 bytes only

// Plain guest memory at address as the IOP reads it: the host pointer and how many bytes from there
// are contiguous in the host (pages that follow each other in the read table and in the host), at
// most `wanted`; null (and 0) for an address that is not plain memory.
const u8* GuestReadable(u32 address, u32 wanted, u32& length)
{
	length = 0;
	u32 a = address & 0x1fffffff;
	if ((a >> 16) == sifPage)
		return nullptr;
	const u8* const start = iopGetReadPointer(a);
	if (!start || wanted == 0)
		return start;
	u32 have = pageSize - (a & (pageSize - 1));
	while (have < wanted)
	{
		const u32 next = a + have;
		if (next >= 0x20000000 || (next >> 16) == sifPage || iopGetReadPointer(next) != start + have)
			break;
		have += pageSize;
	}
	length = std::min(have, wanted);
	return start;
}

// IOP RAM at address (through its mirrors) and how many bytes of the RAM block follow it, at most
// `wanted`; null outside the RAM, which is the only memory a host read may fill.
u8* GuestRam(u32 address, u32 wanted, u32& length)
{
	length = 0;
	const u32 a = address & 0x1fffffff;
	if (a >= 0x00800000 || !iopMemory || !iopGetReadPointer(a))
		return nullptr;
	const u32 offset = a & (IopMemoryLayout::MainSize - 1);
	length = std::min(wanted, IopMemoryLayout::MainSize - offset);
	return iopMemory->Main + offset;
}

// The zero-terminated guest string at address into out (capacity bytes, terminator included): true
// when it ended within the capacity; a string that runs off plain memory or past the capacity is cut
// there (false).
bool ReadGuestString(u32 address, char* out, u32 capacity)
{
	u32 used = 0;
	while (used + 1 < capacity)
	{
		u32 length = 0;
		const u8* p = GuestReadable(address + used, capacity - 1 - used, length);
		if (!p || length == 0)
			break;
		const void* zero = std::memchr(p, 0, length);
		const u32 take = zero ? static_cast<u32>(static_cast<const u8*>(zero) - p) : length;
		std::memcpy(out + used, p, take);
		used += take;
		if (zero)
		{
			out[used] = 0;
			return true;
		}
	}
	out[used] = 0;
	return false;
}

void WriteIopText(const char* text, size_t length)
{
	const ConsoleColourGuard colour(ConsoleColor::Yellow); // the IOP console colour, 8
	Console.WriteRaw(ShiftJisToWideN(length, text));
}

__fi u32 Arg(u32 n)
{
	return psxRegs.gpr[4 + n];
}
__fi s32 Return(s32 result)
{
	psxRegs.gpr[2] = static_cast<u32>(result);
	psxRegs.pc = psxRegs.gpr[31];
	return 1;
}

// ---- Kernel text -----------------------------------------------------------------------------------

// The line the kernel's printf fills: 1024 bytes, the terminator included.
constexpr size_t lineSize = 1024;

// Host float formatting needs ordinary rounding, whatever the EE has put in MXCSR.
class HostRoundingScope
{
public:
	HostRoundingScope() : m_saved(_mm_getcsr()) { _mm_setcsr(0x1f80); }
	~HostRoundingScope() { _mm_setcsr(m_saved); }

private:
	u32 m_saved;
};

// The kernel's printf, formatted from the guest's format string and the argument words in guest memory
// from argWords on, into line (lineSize bytes); the length of the text.
size_t FormatKernelText(const char* format, u32 argWords, char* line)
{
	size_t used = 0;
	const auto append = [&](const char* text, size_t length)
	{
		length = std::min(length, lineSize - 1 - used);
		std::memcpy(line + used, text, length);
		used += length;
	};
	const auto nextArg = [&argWords]
	{
		const u32 value = iopRead32(argWords);
		argWords += 4;
		return value;
	};

	for (const char* p = format; *p && used < lineSize - 1;)
	{
		if (*p != '%')
		{
			const char* const run = p;
			while (*p && *p != '%')
				++p;
			append(run, static_cast<size_t>(p - run));
			continue;
		}
		// "%" with every following ".", "l" and digit, then the conversion letter. The guest's "l" asks
		// for a 32-bit long and is dropped; widths and precisions are clamped to the line.
		const char* const conversionStart = p++;
		const char* scan = p;
		while (*scan == '.' || *scan == 'l' || (*scan >= '0' && *scan <= '9'))
			++scan;
		const char conversion = *scan;
		if (conversion == 0)
			break; // a lone "%" ends the text
		// The run without its "l"s reads [zeros][width][.precision]; anything after that is ignored.
		char hostFormat[24] = "%";
		size_t hostFormatLength = 1;
		{
			const char* q = conversionStart + 1;
			const auto skipL = [&q, scan]
			{
				while (q < scan && *q == 'l')
					++q;
			};
			const auto number = [&q, scan, &skipL]
			{
				u32 value = 0;
				for (skipL(); q < scan && *q >= '0' && *q <= '9'; skipL())
					value = std::min<u32>(value * 10 + static_cast<u32>(*q++ - '0'), lineSize - 1);
				return value;
			};
			skipL();
			if (q < scan && *q == '0')
			{
				hostFormat[hostFormatLength++] = '0';
				while (q < scan && (*q == '0' || *q == 'l'))
					++q;
			}
			if (q < scan && *q >= '1' && *q <= '9')
				hostFormatLength +=
					static_cast<size_t>(std::snprintf(hostFormat + hostFormatLength, 8, "%u", number()));
			skipL();
			if (q < scan && *q == '.')
			{
				++q;
				hostFormat[hostFormatLength++] = '.';
				hostFormatLength +=
					static_cast<size_t>(std::snprintf(hostFormat + hostFormatLength, 8, "%u", number()));
			}
		}
		p = scan + 1;

		char text[lineSize];
		int length = -1;
		const auto format1 = [&](char letter, auto value)
		{
			hostFormat[hostFormatLength] = letter;
			hostFormat[hostFormatLength + 1] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
			length = std::snprintf(text, sizeof(text), hostFormat, value);
#pragma GCC diagnostic pop
		};
		switch (conversion)
		{
			case '%': append("%", 1); break;
			case 'd':
			case 'i':
			case 'D': format1('d', static_cast<s32>(nextArg())); break;
			case 'o':
			case 'O': format1('o', nextArg()); break;
			case 'x': format1('x', nextArg()); break;
			case 'X': format1('X', nextArg()); break;
			case 'p': format1('p', reinterpret_cast<void*>(static_cast<uptr>(nextArg()))); break;
			case 'c': format1('c', static_cast<int>(static_cast<u8>(nextArg()))); break;
			case 's':
			{
				char guest[lineSize];
				ReadGuestString(nextArg(), guest, sizeof(guest));
				format1('s', static_cast<const char*>(guest));
				break;
			}
			case 'e':
			case 'E':
			case 'f':
			case 'F':
			case 'g':
			case 'G':
			case 'a':
			case 'A':
			{
				// The word is taken as an integer and converted: the kernel has no float arguments.
				const double value = static_cast<double>(nextArg());
				const HostRoundingScope rounding;
				format1(conversion, value);
				break;
			}
			default: break; // u and every other letter: the conversion is dropped, no argument taken
		}
		if (length > 0)
			append(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
	}
	line[used] = 0;
	return used;
}

bool IsHostDevice(const char* path)
{
	if (std::strncmp(path, "host", 4) != 0)
		return false;
	const char* p = path + 4;
	while (*p >= '0' && *p <= '9')
		++p;
	return *p == ':';
}

// The entry of a guest descriptor that holds an open host file, or null.
HleFileEntry* OpenEntry(u32 fd)
{
	if (fd < hleFirstFd || fd >= hleFirstFd + hleFileSlots)
		return nullptr;
	HleFileEntry& entry = hleFileTable[fd - hleFirstFd];
	return entry.type == 1 && entry.file ? &entry : nullptr;
}
} // namespace

const char* irxImportLibraryName(u32 address)
{
	u32 at = address & ~3u;
	for (u32 n = 0; n < importScanWords && at >= 4; ++n)
	{
		at -= 4;
		if (iopRead32(at) != importTableMarker)
			continue;
		u32 length = 0;
		const u8* name = GuestReadable(at + 12, 8, length);
		return name && length == 8 ? reinterpret_cast<const char*>(name) : nullptr;
	}
	return nullptr;
}

IrxHleHandler irxHleHandler(const char* library, u32 index)
{
	for (const HleEntry& entry : hleTable)
		if (entry.index == index && std::memcmp(entry.library, library, 8) == 0)
			return entry.handler;
	return nullptr;
}

s32 hleKprintf()
{
	// The arguments after the format lie one word apart in guest memory, as a varargs callee spills them.
	const u32 sp = psxRegs.gpr[29];
	for (u32 n = 0; n < 4; ++n)
		iopWrite32(sp + 4 * n, Arg(n));
	psxRegs.pc = psxRegs.gpr[31];

	if (SysConsole.iopConsole.IsActive())
	{
		char format[lineSize];
		ReadGuestString(Arg(0), format, sizeof(format));
		char line[lineSize];
		const size_t length = FormatKernelText(format, sp + 4, line);
		WriteIopText(line, length);
	}
	return 1;
}

s32 hleIomanOpen()
{
	if (eeGameStarted && !EmuConfig.HostFs)
		return 0;
	char path[hleHostPathMax];
	const bool whole = ReadGuestString(Arg(0), path, sizeof(path));
	if (!IsHostDevice(path))
		return 0;
	if (hleOpenFileCount >= hleFileSlots)
		return Return(hleErrTooManyFiles);
	if (!whole)
	{
		Console.Warning("HLE Host: a \"host:\" path is longer than %u bytes or unterminated: %s",
						static_cast<u32>(hleHostPathMax - 1), path);
		return Return(hleErrIo);
	}

	std::unique_ptr<HostFile> file;
	const s32 error = hostFileOpen(path, Arg(1), file);
	if (error < 0)
		return Return(error);
	for (u32 i = 0; i < hleFileSlots; ++i)
	{
		HleFileEntry& entry = hleFileTable[i];
		if (entry.type != 0)
			continue;
		entry.type = 1;
		entry.file = std::move(file);
		++hleOpenFileCount;
		return Return(static_cast<s32>(hleFirstFd + i));
	}
	return Return(hleErrTooManyFiles); // the file closes as it goes out of scope
}

s32 hleIomanClose()
{
	HleFileEntry* const entry = OpenEntry(Arg(0));
	if (!entry)
		return 0;
	entry->file.reset();
	entry->type = 0;
	--hleOpenFileCount;
	return Return(0);
}

s32 hleIomanRead()
{
	HleFileEntry* const entry = OpenEntry(Arg(0));
	u32 readable = 0;
	if (!entry || !GuestReadable(Arg(1), 0, readable))
		return 0;
	// The host fills only IOP RAM, and no further than its end.
	u32 length = 0;
	u8* const buffer = GuestRam(Arg(1), Arg(2), length);
	if (!buffer)
		return Return(hleErrIo);
	const s32 result = entry->file->Read(buffer, length);
	if (result > 0 && iopActiveProvider)
		iopActiveProvider->invalidateRange(Arg(1) & ~3u, (static_cast<u32>(result) + (Arg(1) & 3) + 3) / 4);
	return Return(result);
}

s32 hleIomanWrite()
{
	const u32 fd = Arg(0);
	const u32 count = Arg(2);
	if (fd == 1)
	{
		// The guest's standard output: the text up to a zero byte, in lines of the kernel's size.
		if (SysConsole.iopConsole.IsActive())
		{
			u32 done = 0;
			while (done < count)
			{
				u32 length = 0;
				const u8* p = GuestReadable(Arg(1) + done, std::min<u32>(count - done, lineSize - 1), length);
				if (!p || length == 0)
					break;
				const void* zero = std::memchr(p, 0, length);
				const u32 take = zero ? static_cast<u32>(static_cast<const u8*>(zero) - p) : length;
				WriteIopText(reinterpret_cast<const char*>(p), take);
				if (zero)
					break;
				done += take;
			}
		}
		return Return(static_cast<s32>(count));
	}

	HleFileEntry* const entry = OpenEntry(fd);
	u32 length = 0;
	if (!entry || !GuestReadable(Arg(1), 0, length))
		return 0;
	const u8* const buffer = GuestRam(Arg(1), count, length);
	if (buffer)
		return Return(entry->file->Write(buffer, length));
	// A buffer outside the RAM (the ROMs): what lies contiguously there.
	const u8* const other = GuestReadable(Arg(1), count, length);
	return Return(entry->file->Write(other, length));
}

s32 hleIomanLseek()
{
	HleFileEntry* const entry = OpenEntry(Arg(0));
	if (!entry)
		return 0;
	return Return(entry->file->Seek(static_cast<s32>(Arg(1)), static_cast<s32>(Arg(2))));
}
