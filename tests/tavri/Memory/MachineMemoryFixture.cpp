/*
 * Stands recorders in for the engines and devices behind the machine's memory, so a test can
 * compare lists of text. The invalidate entries of the two provider tables append to the list
 * behind Invalidations(), while the DEV9, SPU2 and drive fakes log through MemoryMapFakes::Record
 * and answer reads with fixed values. InstallPluginFakes saves the plug-in pointers before it
 * replaces them and RemovePluginFakes puts them back, so the two calls must come in pairs.
 */
#include "MachineMemoryFixture.h"

#include <cstdio>

namespace MachineMemory
{
std::vector<std::string>& Invalidations()
{
	static std::vector<std::string> list;
	return list;
}

namespace
{
// The address prints in hex without a prefix and the count in decimal: the IOP invalidating one
// word at 0x1000 becomes "iop 1000 1".
void Invalidate(const char* who, u32 address, u32 words)
{
	char text[48];
	std::snprintf(text, sizeof(text), "%s %x %u", who, address, words);
	Invalidations().push_back(text);
}
} // namespace

const R5900CpuProvider RecordingEe = {
	[] {},
	[] {},
	[] {},
	[] {},
	[] {},
	[] {},
	[](const Exception::BaseException&) {},
	[](const BaseR5900Exception&) {},
	[](u32 a, u32 w) { Invalidate("ee", a, w); },
	[] { return 0u; },
	[](u32) {},
};

const R3000ACpuProvider RecordingIop = {
	[] {},
	[] {},
	[] {},
	[](s32 c) { return c; },
	[](u32 a, u32 w) { Invalidate("iop", a, w); },
	[] {},
	[] { return 0u; },
	[](u32) {},
};

namespace
{
uint8_t TV_CALLBACK Dev9Read8(uint32_t a)
{
	MemoryMapFakes::Record("DEV9read8", a);
	return 0xd8;
}
uint16_t TV_CALLBACK Dev9Read16(uint32_t a)
{
	MemoryMapFakes::Record("DEV9read16", a);
	return 0xd916;
}
uint32_t TV_CALLBACK Dev9Read32(uint32_t a)
{
	MemoryMapFakes::Record("DEV9read32", a);
	return 0xd9000032;
}
void TV_CALLBACK Dev9Write8(uint32_t a, uint8_t v)
{
	MemoryMapFakes::Record("DEV9write8", a, v, true);
}
void TV_CALLBACK Dev9Write16(uint32_t a, uint16_t v)
{
	MemoryMapFakes::Record("DEV9write16", a, v, true);
}
void TV_CALLBACK Dev9Write32(uint32_t a, uint32_t v)
{
	MemoryMapFakes::Record("DEV9write32", a, v, true);
}
uint16_t TV_CALLBACK Spu2Read(uint32_t a)
{
	MemoryMapFakes::Record("SPU2read", a);
	return 0x5b02;
}
void TV_CALLBACK Spu2Write(uint32_t a, uint16_t v)
{
	MemoryMapFakes::Record("SPU2write", a, v, true);
}

// Holds one set of pointers, so a second install before a remove would save the fakes and lose the
// real functions. The initializer in InstallPluginFakes is positional and relies on this member
// order.
struct SavedPlugins
{
	DEV9read8Fn r8;
	DEV9read16Fn r16;
	DEV9read32Fn r32;
	DEV9write8Fn w8;
	DEV9write16Fn w16;
	DEV9write32Fn w32;
	SPU2readFn spuRead;
	SPU2writeFn spuWrite;
} s_saved;
} // namespace

void InstallPluginFakes()
{
	s_saved = {DEV9read8, DEV9read16, DEV9read32, DEV9write8, DEV9write16, DEV9write32, SPU2read, SPU2write};
	DEV9read8 = Dev9Read8;
	DEV9read16 = Dev9Read16;
	DEV9read32 = Dev9Read32;
	DEV9write8 = Dev9Write8;
	DEV9write16 = Dev9Write16;
	DEV9write32 = Dev9Write32;
	SPU2read = Spu2Read;
	SPU2write = Spu2Write;
}

void RemovePluginFakes()
{
	DEV9read8 = s_saved.r8;
	DEV9read16 = s_saved.r16;
	DEV9read32 = s_saved.r32;
	DEV9write8 = s_saved.w8;
	DEV9write16 = s_saved.w16;
	DEV9write32 = s_saved.w32;
	SPU2read = s_saved.spuRead;
	SPU2write = s_saved.spuWrite;
}
} // namespace MachineMemory

// The drive's registers, recorded instead of run (the test links with --wrap for them).
u8 WrappedCdvdRead8(u8 reg) asm("__wrap__Z9cdvdRead8h");
// The asm label must match the mangled name of cdvdWrite8(u8, u8) behind the __wrap_ prefix, or
// the linker finds no replacement.
void WrappedCdvdWrite8(u8 reg, u8 value) asm("__wrap__Z10cdvdWrite8hh");

u8 WrappedCdvdRead8(u8 reg)
{
	MemoryMapFakes::Record("cdvdRead8", reg);
	return 0x5c;
}

void WrappedCdvdWrite8(u8 reg, u8 value)
{
	MemoryMapFakes::Record("cdvdWrite8", reg, value, true);
}
