#include "FakeEeBus.h"

#include "Memory/vtlb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
uptr lowestStack = ~uptr(0);

std::vector<u8>& Memory()
{
	static std::vector<u8> ram(FakeEeBus::RamSize);
	return ram;
}

u8* HostAddress(u32 address, u32 size)
{
	const u32 physical = address & 0x1FFFFFFF;
	if (physical + static_cast<u64>(size) > FakeEeBus::RamSize)
		return nullptr;
	return Memory().data() + physical;
}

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

namespace FakeEeBus
{
u8* Ram()
{
	return Memory().data();
}
void Clear()
{
	std::fill(Memory().begin(), Memory().end(), 0);
}

void LoadFile(const std::string& path, u32 address)
{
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

uptr LowestStackSeen()
{
	return lowestStack;
}
void ResetLowestStack()
{
	lowestStack = ~uptr(0);
}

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
u8* vtlbPhysicalMap(u32 physical)
{
	return physical < FakeEeBus::RamSize ? Memory().data() + physical : nullptr;
}
