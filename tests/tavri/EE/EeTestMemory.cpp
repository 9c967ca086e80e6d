#include "EeTestMemory.h"

#include "Hw/EeHwRegs.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/vtlb.h"
#include "System/HostVmMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// The machine memory the EE reset resets: the tests keep their memory themselves (Reset below), so this one only
// counts. It is never destroyed: the real one's release at exit would free the tests' translation table.
class CountingVmMemory final : public HostVmMemory
{
public:
	void ResetAll() override { ++EeTestMemory::vmResets; }
};
} // namespace

HostVmMemory& GetVmMemory()
{
	static CountingVmMemory* const memory = new CountingVmMemory;
	return *memory;
}

namespace EeTestMemory
{
int vmResets = 0;

void Reset()
{
	static std::unique_ptr<EeMemoryBlock> block;
	if (!block)
	{
		vtlbAllocTranslationTable();
		block = std::make_unique<EeMemoryBlock>();
		block->Reserve(EeMemoryBlock::PreferredBase);
		block->Commit();
	}
	// The event test runs the IOP, which reads its code and data through its own page tables.
	static std::unique_ptr<IopMemoryBlock> iopBlock;
	if (!iopBlock)
	{
		iopBlock = std::make_unique<IopMemoryBlock>();
		iopBlock->Reserve(IopMemoryBlock::PreferredBase);
	}
	iopBlock->Reset();
	ASSERT_NE(eeMemory, nullptr);
	ASSERT_NE(iopMemory, nullptr);
	std::memset(eeMemory->Main, 0, sizeof(eeMemory->Main));
	std::memset(eeMemory->Scratch, 0, sizeof(eeMemory->Scratch));
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	vtlbReset();
	vtlbMapBlock(eeMemory->Main, 0, RamSize);
	iopMapEeWindow();
	vtlbMapVirtual(0, 0, 0x20000000);
	vtlbMapKernelSegments();
	vtlbUpdateCacheMode(false);
}

u8* Ram()
{
	return eeMemory->Main;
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
	ASSERT_LE(address + 4ull, RamSize);
	std::memcpy(Ram() + address, &value, 4);
}

u32 Read32(u32 address)
{
	u32 value = 0;
	if (address + 4ull <= RamSize)
		std::memcpy(&value, Ram() + address, 4);
	return value;
}

void WriteBytes(u32 address, const void* data, u32 size)
{
	ASSERT_LE(address + static_cast<u64>(size), RamSize);
	std::memcpy(Ram() + address, data, size);
}
} // namespace EeTestMemory
