/*
 * Serves the IOP's memory accesses from one static block and prepares the processor for each test.
 * An access to a hardware page goes to that page's register handler; the rest is resolved by Map
 * to RAM or the register image. The read functions also log their addresses in `reads`. The
 * fixture resets bus and processor first; a test then loads a program and runs it from a chosen
 * slot. The block, the log and the processor registers are global, so SetUp has to run before each
 * use.
 */
#include "IopTestBus.h"

#include "IopTestFakes.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace IopTestBus
{
alignas(16) IopMemoryLayout block;
u8* const ram = block.Main;
std::vector<u32> reads;

void Clear()
{
	std::memset(&block, 0, sizeof(block));
	iopMemory = &block;
	reads.clear();
}

void LoadProgram(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	// A failed ASSERT leaves only this function; the calling test goes on with RAM as it was.
	ASSERT_TRUE(file) << path;
	const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	ASSERT_LE(bytes.size(), ramSize);
	std::memcpy(ram, bytes.data(), bytes.size());
}

u32 Word(u32 address)
{
	u32 value;
	// The mask folds mirrors and segment bits onto the 2 MB, so 0x80201000 reads offset 0x1000.
	// Copying the bytes also allows an unaligned address.
	std::memcpy(&value, &ram[address & (ramSize - 1)], 4);
	return value;
}

void SetWord(u32 address, u32 value)
{
	std::memcpy(&ram[address & (ramSize - 1)], &value, 4);
}

namespace
{
// Host address of an IOP address, or null for an address the bus does not map.
u8* Map(u32 address)
{
	// Dropping the top three bits makes the segments equal: 0xa0001000 and 0x80001000 both become
	// 0x1000.
	const u32 a = address & 0x1fffffff;
	if (a < 0x00800000)
		return &ram[a & (ramSize - 1)];
	if ((a >> 16) == 0x1f80)
		return &iopHwRegs[a & 0xffff];
	return nullptr;
}

template <typename T>
T Read(u32 address)
{
	// Stays zero when the address is not mapped.
	T value = 0;
	if (const u8* p = Map(address))
		std::memcpy(&value, p, sizeof(T));
	return value;
}

template <typename T>
void Write(u32 address, T value)
{
	if (u8* p = Map(address))
		std::memcpy(p, &value, sizeof(T));
}
} // namespace
} // namespace IopTestBus

using namespace IopTestBus;

// The hardware pages go to their handlers, as in the IOP memory map.
namespace
{
__fi bool HwPage(u32 address, u32 page)
{
	// Compares the 4 KB page without the segment bits: 0xbf801450 belongs to page 0x1f801000.
	return (address & 0x1ffff000) == page;
}
} // namespace

u8 __fastcall iopRead8(u32 address)
{
	reads.push_back(address);
	if (HwPage(address, 0x1f801000))
		return iopHwRead8Page1(address);
	if (HwPage(address, 0x1f803000))
		return iopHwRead8Page3(address);
	if (HwPage(address, 0x1f808000))
		return iopHwRead8Page8(address);
	return Read<u8>(address);
}
// Only page 1 has a 16-bit handler here; 16-bit accesses to the other hardware pages use the plain
// register image.
u16 __fastcall iopRead16(u32 address)
{
	reads.push_back(address);
	if (HwPage(address, 0x1f801000))
		return iopHwRead16Page1(address);
	return Read<u16>(address);
}
// A data load from the very address in pc is left out of the log too.
u32 __fastcall iopRead32(u32 address)
{
	// The interpreter fetches with iopRead32 of pc; only data reads are of interest.
	if (address != psxRegs.pc)
		reads.push_back(address);
	if (HwPage(address, 0x1f801000))
		return iopHwRead32Page1(address);
	if (HwPage(address, 0x1f808000))
		return iopHwRead32Page8(address);
	return Read<u32>(address);
}
void __fastcall iopWrite8(u32 address, u8 value)
{
	if (HwPage(address, 0x1f801000))
		return iopHwWrite8Page1(address, value);
	if (HwPage(address, 0x1f803000))
		return iopHwWrite8Page3(address, value);
	if (HwPage(address, 0x1f808000))
		return iopHwWrite8Page8(address, value);
	Write(address, value);
}
void __fastcall iopWrite16(u32 address, u16 value)
{
	if (HwPage(address, 0x1f801000))
		return iopHwWrite16Page1(address, value);
	Write(address, value);
}
void __fastcall iopWrite32(u32 address, u32 value)
{
	if (HwPage(address, 0x1f801000))
		return iopHwWrite32Page1(address, value);
	if (HwPage(address, 0x1f803000))
		return iopHwWrite32Page3(address, value);
	if (HwPage(address, 0x1f808000))
		return iopHwWrite32Page8(address, value);
	Write(address, value);
}
u8* iopGetReadPointer(u32 address)
{
	return Map(address);
}

u32& IopReg(u32 index)
{
	// Treats the register file as an array of words, so the index must stay within psxRegs.
	return reinterpret_cast<u32*>(&psxRegs)[index];
}

void IopCpuFixture::SetUp()
{
	IopTestFakes::Reset();
	m_savedHandlers = iopEventHandlers;
	// Comes before the processor reset, so that the reset already finds iopMemory pointing at the
	// cleared block.
	IopTestBus::Clear();
	iopCpuReset();
	cpuRegs.cycle = 0;
	// Far enough away that a test can tell whether the EE's next event was pulled in.
	eeNextEventCycle = 1000000;
	eeEventTestActive = false;
	iopCycleCredit = 0;
	DevelLogEnabled = false;
}

void IopCpuFixture::TearDown()
{
	// Tests overwrite entries of this global table; without the restore their handlers would run
	// in later tests.
	iopEventHandlers = m_savedHandlers;
	DevelLogEnabled = false;
	eeEventTestActive = false;
}

void IopCpuFixture::Load(const char* program)
{
	IopTestBus::LoadProgram(program);
}

s32 IopCpuFixture::RunSlot(u32 slot, s32 eeCycles)
{
	psxRegs.pc = IopSlot(slot);
	return iopInterpreterProvider.runSlice(eeCycles);
}

void IopCpuFixture::MakeInterruptDue()
{
	iopHw32(iopIctrlAddress) = 1;
	iopHw32(iopImaskAddress) = 1u << iopIrqSio;
	iopHw32(iopIregAddress) = 1u << iopIrqSio;
	// Bit 0 enables interrupts and bit 10 is one of the Status mask bits.
	psxRegs.cp0[iopCop0Status] = 0x401;
}
