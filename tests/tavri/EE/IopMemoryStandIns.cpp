// The IOP's memory accesses, until the IOP memory map brings its own: the EE's event test runs the
// IOP, whose units reach IOP memory through these. 2 MB of RAM, mirrored; nothing else is mapped.

#include "Memory/IopMemory.h"

#include <cstring>

namespace
{
alignas(16) u8 iopRam[0x200000];

template <typename T>
T Read(u32 address)
{
	T value;
	std::memcpy(&value, &iopRam[address & 0x1FFFFF & ~(sizeof(T) - 1)], sizeof(T));
	return value;
}
template <typename T>
void Write(u32 address, T value)
{
	std::memcpy(&iopRam[address & 0x1FFFFF & ~(sizeof(T) - 1)], &value, sizeof(T));
}
} // namespace

u8 __fastcall iopRead8(u32 address)
{
	return Read<u8>(address);
}
u16 __fastcall iopRead16(u32 address)
{
	return Read<u16>(address);
}
u32 __fastcall iopRead32(u32 address)
{
	return Read<u32>(address);
}
void __fastcall iopWrite8(u32 address, u8 value)
{
	Write(address, value);
}
void __fastcall iopWrite16(u32 address, u16 value)
{
	Write(address, value);
}
void __fastcall iopWrite32(u32 address, u32 value)
{
	Write(address, value);
}
u8* iopGetReadPointer(u32 address)
{
	return &iopRam[address & 0x1FFFFF];
}
