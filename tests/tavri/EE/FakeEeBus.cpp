/*
 * Provides the memory, the hardware register image and the vtlb functions that EE code links
 * against, backed by one static block. Reads and writes of all sizes go through Load and Store,
 * which get their host pointer from HostAddress. The map operations change nothing and only add a
 * line of text for TakeMapCalls. State is global, so a test that needs a fresh machine calls Clear
 * first.
 */
#include "FakeEeBus.h"

#include "Hw/EeConsoleText.h"
#include "Hw/EeHwRegs.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
// All ones, so that the first word read after a reset becomes the lowest whatever its address.
uptr lowestStack = ~uptr(0);

// A static block, so it lies below 2 GB like the real EE memory (the physical map's entries are
// host addresses with bit 31 clear).
alignas(4096) EeMemoryLayout memoryBlock;
u8* const ram = memoryBlock.Main;
std::vector<std::string> mapCalls;

struct PhysicalMapSetup
{
	// Pages inside the RAM get their host address, cut to 32 bits without loss because the block
	// lies below 2 GB. Pages past it get the handler bit, which marks them as having no direct
	// host memory.
	PhysicalMapSetup()
	{
		for (u32 page = 0; page < VtlbPhysicalPages; ++page)
			vtlbPhysicalMap[page] = page < FakeEeBus::RamSize / VtlbPageSize
										? static_cast<u32>(reinterpret_cast<uptr>(ram) + page * VtlbPageSize)
										: (VtlbHandlerBit | 4);
	}
};

// The whole access has to fit, not just its first byte. A word at 0x01FFFFFE would end at
// 0x02000002, past the 32 MB, and gives null. An address like 0x80000180 drops to 0x180.
u8* HostAddress(u32 address, u32 size)
{
	const u32 physical = address & 0x1FFFFFFF;
	if (physical + static_cast<u64>(size) > FakeEeBus::RamSize)
		return nullptr;
	return ram + physical;
}

// The value starts zeroed, which is where the 0 for reads outside the RAM comes from. Copying with
// memcpy also allows unaligned addresses.
template <typename T>
T Load(u32 address)
{
	T value{};
	if (const u8* host = HostAddress(address, sizeof(T)))
		std::memcpy(&value, host, sizeof(T));
	return value;
}

template <typename T>
void Store(u32 address, const T& value)
{
	if (u8* host = HostAddress(address, sizeof(T)))
		std::memcpy(host, &value, sizeof(T));
}
} // namespace

alignas(16) u32 vtlbPhysicalMap[VtlbPhysicalPages];
alignas(16) u8 eeHwRegs[EeHwRegsSize];
EeMemoryLayout* eeMemory = &memoryBlock;
// Filled once at program start. Clear leaves the map alone, so it stays valid for all tests.
static const PhysicalMapSetup physicalMapSetup;

namespace FakeEeBus
{
u8* Ram()
{
	return ram;
}
// Also wipes the scratchpad, which is part of the block, but not the lowest stack mark; that has
// its own reset.
void Clear()
{
	std::memset(&memoryBlock, 0, sizeof(memoryBlock));
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	mapCalls.clear();
}

void LoadFile(const std::string& path, u32 address)
{
	// A failed ASSERT leaves this function only, so the calling test carries on with the RAM
	// unchanged.
	std::ifstream file(path, std::ios::binary);
	ASSERT_TRUE(file) << path;
	const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	WriteBytes(address, bytes.data(), static_cast<u32>(bytes.size()));
}

void Write32(u32 address, u32 value)
{
	Store(address, value);
}
u32 Read32(u32 address)
{
	return Load<u32>(address);
}

std::vector<std::string> TakeMapCalls()
{
	std::vector<std::string> calls;
	calls.swap(mapCalls);
	return calls;
}

uptr LowestStackSeen()
{
	return lowestStack;
}
void ResetLowestStack()
{
	lowestStack = ~uptr(0);
}

// Unlike Store, a range that doesn't fit fails the test, since a half-loaded program would give
// misleading results.
void WriteBytes(u32 address, const void* data, u32 size)
{
	u8* host = HostAddress(address, size);
	ASSERT_NE(host, nullptr);
	std::memcpy(host, data, size);
}
} // namespace FakeEeBus

u8 vtlbRead8(u32 address)
{
	return Load<u8>(address);
}
u16 vtlbRead16(u32 address)
{
	return Load<u16>(address);
}
u32 vtlbRead32(u32 address)
{
	// The host stack grows downwards, so a lower frame address means deeper nesting. Code that
	// recursed once per guest instruction would push this mark down steadily.
	const uptr frame = reinterpret_cast<uptr>(__builtin_frame_address(0));
	if (frame < lowestStack)
		lowestStack = frame;
	return Load<u32>(address);
}
void vtlbRead64(u32 address, u64* result)
{
	*result = Load<u64>(address);
}
void vtlbRead128(u32 address, u128* result)
{
	*result = Load<u128>(address);
}
void vtlbWrite8(u32 address, u8 value)
{
	Store(address, value);
}
void vtlbWrite16(u32 address, u16 value)
{
	Store(address, value);
}
void vtlbWrite32(u32 address, u32 value)
{
	Store(address, value);
}
void vtlbWrite64(u32 address, const u64* value)
{
	Store(address, *value);
}
void vtlbWrite128(u32 address, const u128* value)
{
	Store(address, *value);
}

namespace
{
// Lower case without prefix or padding; the expected map strings in tests have to be written the
// same way.
std::string Hex(u32 value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%x", value);
	return text;
}
} // namespace

void vtlbMapVirtual(u32 physStart, u32 virtStart, u32 size)
{
	mapCalls.push_back("map " + Hex(virtStart) + "->" + Hex(physStart) + " " + Hex(size));
}
void vtlbMapVirtualBuffer(u32 virtStart, void* hostBuffer)
{
	mapCalls.push_back("buffer " + Hex(virtStart) + (hostBuffer == memoryBlock.Scratch ? " scratchpad" : " other"));
}
void vtlbUnmapVirtual(u32 virtStart, u32 size)
{
	mapCalls.push_back("unmap " + Hex(virtStart) + " " + Hex(size));
}

// Stand-ins of the EE console's text path: ASCII only, which is all the tests print.
wxString ShiftJisToWide(const char* text)
{
	return wxString::FromAscii(text);
}
void eeConsoleWriteLine(const wxString& text)
{
	Console.WriteLine(ConsoleColor::Cyan, L"%ls", text.wc_str());
}
