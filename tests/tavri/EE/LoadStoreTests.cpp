/*
 * Runs the EE's load and store instructions from a case file in emulated memory and compares
 * register v0 and RAM with results worked out byte by byte here. Each test gives v0 and the 32
 * bytes at dataBase known contents, passes an address in a0 and runs one slot of the file. The
 * instructions change those contents, so a loop restores whatever its next case depends on.
 */
#include "EeTestSupport.h"

#include "Memory/R5900Exceptions.h"

#include <array>
#include <cstring>

namespace
{
constexpr u32 casesBase = 0x110000;
// Slots are 16 bytes apart, room for four instructions: slotLDL, value 2, starts at 0x110020.
constexpr u32 Slot(u32 n)
{
	return casesBase + n * 16;
}
constexpr u32 dataBase = 0x2000;
constexpr u32 v0 = 2, a0 = 4;
// Eight different bytes, 0x11 lowest to 0x88 highest, so a byte that is kept, moved or lost can be
// told apart.
constexpr u64 registerBefore = 0x8877665544332211;
constexpr u64 upperBefore = 0xFEEDFACECAFEBEEF;

// The values index the slots of EE_LOADSTORE_CASES_BIN, so their order has to match the file's.
enum LoadStoreSlot : u32
{
	slotLWL,
	slotLWR,
	slotLDL,
	slotLDR,
	slotSWL,
	slotSWR,
	slotSDL,
	slotSDR,
	slotLB,
	slotLBU,
	slotLH,
	slotLHU,
	slotLW,
	slotLWU,
	slotLD,
	slotLQ,
	slotSB,
	slotSH,
	slotSW,
	slotSD,
	slotSQ,
	slotLwrLwlPair,
	slotLdrLdlPair,
	slotLwNegativeOffset,
};

class LoadStoreTest : public EeStateTest
{
protected:
	// SetUp fills this with 0xA0 to 0xBF. Each byte has its top bit set, so a word whose top byte
	// comes from here turns negative when sign-extended.
	std::array<u8, 32> pattern{};

	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_LOADSTORE_CASES_BIN, casesBase);
		for (u32 i = 0; i < pattern.size(); ++i)
			pattern[i] = static_cast<u8>(0xA0 + i);
		EeTestMemory::WriteBytes(dataBase, pattern.data(), pattern.size());
		cpuRegs.gpr[v0].UD[0] = registerBefore;
		cpuRegs.gpr[v0].UD[1] = upperBefore;
	}

	// Runs up to the start of the next slot, so a slot holding a pair of instructions completes.
	// v0 stays as the caller left it, which the merging loads and the stores rely on.
	void Run(u32 slot, u32 address)
	{
		cpuRegs.gpr[a0].UD[0] = address;
		EeRunRange(Slot(slot), Slot(slot + 1));
	}

	static std::array<u8, 8> RegisterBytes(u64 value)
	{
		std::array<u8, 8> bytes;
		std::memcpy(bytes.data(), &value, 8);
		return bytes;
	}
	static u64 FromBytes(const std::array<u8, 8>& bytes)
	{
		u64 value;
		std::memcpy(&value, bytes.data(), 8);
		return value;
	}
	static u64 SignExtendWord(u64 value)
	{
		return static_cast<u64>(static_cast<s64>(static_cast<s32>(static_cast<u32>(value))));
	}
	const u8* Memory(u32 address) const { return EeTestMemory::Ram() + address; }
};

// The byte model of the little-endian unaligned accesses: the "left" forms move the bytes from the
// aligned start up to the address into the top of the register, the "right" forms the bytes from
// the address up to the aligned end into the bottom.
TEST_F(LoadStoreTest, UnalignedLoadsAtEveryAlignment)
{
	for (u32 width : {4u, 8u})
	{
		for (u32 k = 0; k < width; ++k)
		{
			const u32 aligned = dataBase + 8;
			for (bool left : {true, false})
			{
				SCOPED_TRACE(testing::Message() << (left ? "left " : "right ") << width << " k=" << k);
				// The unaligned loads merge into v0, so the previous result must not carry over.
				cpuRegs.gpr[v0].UD[0] = registerBefore;
				cpuRegs.gpr[v0].UD[1] = upperBefore;
				const u32 slot = width == 4 ? (left ? slotLWL : slotLWR) : (left ? slotLDL : slotLDR);
				Run(slot, aligned + k);

				// LWL at k = 1 puts 0xA8 and 0xA9 in bytes 2 and 3, which makes the word
				// 0xA9A82211. LWR at k = 1 puts 0xA9, 0xAA and 0xAB in bytes 0 to 2, which makes
				// it 0x44ABAAA9.
				std::array<u8, 8> want = RegisterBytes(registerBefore);
				if (left)
					for (u32 i = 0; i <= k; ++i)
						want[width - 1 - k + i] = pattern[8 + i];
				else
					for (u32 i = 0; i < width - k; ++i)
						want[i] = pattern[8 + k + i];
				u64 expected = FromBytes(want);
				// A word load sign-extends, except LWR of a partial word, which keeps bits 32-63.
				if (width == 4 && (left || k == 0))
					expected = SignExtendWord(expected);
				EXPECT_EQ(cpuRegs.gpr[v0].UD[0], expected);
				EXPECT_EQ(cpuRegs.gpr[v0].UD[1], upperBefore);
			}
		}
	}
}

TEST_F(LoadStoreTest, UnalignedStoresAtEveryAlignment)
{
	for (u32 width : {4u, 8u})
	{
		for (u32 k = 0; k < width; ++k)
		{
			for (bool left : {true, false})
			{
				SCOPED_TRACE(testing::Message() << (left ? "left " : "right ") << width << " k=" << k);
				EeTestMemory::WriteBytes(dataBase, pattern.data(), pattern.size());
				const u32 aligned = dataBase + 8;
				const u32 slot = width == 4 ? (left ? slotSWL : slotSWR) : (left ? slotSDL : slotSDR);
				Run(slot, aligned + k);

				// SWL at k = 1 stores register bytes 2 and 3 (0x33, 0x44) at offsets 8 and 9; SWR
				// at k = 1 stores bytes 0 to 2 at offsets 9 to 11. Comparing all 32 bytes also
				// catches a write outside the aligned unit.
				std::array<u8, 32> want = pattern;
				const std::array<u8, 8> reg = RegisterBytes(registerBefore);
				if (left)
					for (u32 i = 0; i <= k; ++i)
						want[8 + i] = reg[width - 1 - k + i];
				else
					for (u32 i = 0; i < width - k; ++i)
						want[8 + k + i] = reg[i];
				EXPECT_EQ(0, std::memcmp(Memory(dataBase), want.data(), want.size()));
			}
		}
	}
}

TEST_F(LoadStoreTest, PairsAssembleUnalignedValues)
{
	// The word at offset 5 spans two aligned words: 0xA5 to 0xA7 come from the first and 0xA8 from
	// the second, giving 0xA8A7A6A5 before sign extension.
	Run(slotLwrLwlPair, dataBase + 5);
	u32 word;
	std::memcpy(&word, pattern.data() + 5, 4);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], SignExtendWord(word));

	Run(slotLdrLdlPair, dataBase + 3);
	u64 dword;
	std::memcpy(&dword, pattern.data() + 3, 8);
	EXPECT_EQ(cpuRegs.gpr[v0].UD[0], dword);
}

TEST_F(LoadStoreTest, AlignedLoadsExtendByKind)
{
	// In memory these are the bytes F1 F0 81 80 03 02 01 7F, so byte 0 is negative and byte 7
	// positive when read as signed.
	EeTestMemory::Write32(dataBase, 0x8081F0F1);
	EeTestMemory::Write32(dataBase + 4, 0x7F010203);
	const struct
	{
		u32 slot;
		u32 offset;
		u64 expected;
	} cases[] = {
		{slotLB, 0, 0xFFFFFFFFFFFFFFF1},
		{slotLBU, 0, 0xF1},
		{slotLB, 7, 0x7F},
		{slotLH, 2, 0xFFFFFFFFFFFF8081},
		{slotLHU, 2, 0x8081},
		{slotLW, 0, 0xFFFFFFFF8081F0F1},
		{slotLWU, 0, 0x8081F0F1},
		{slotLD, 0, 0x7F0102038081F0F1},
		{slotLwNegativeOffset, 4, 0xFFFFFFFF8081F0F1},
	};
	for (const auto& c : cases)
	{
		cpuRegs.gpr[v0].UD[0] = registerBefore;
		Run(c.slot, dataBase + c.offset);
		EXPECT_EQ(cpuRegs.gpr[v0].UD[0], c.expected) << "slot " << c.slot;
		EXPECT_EQ(cpuRegs.gpr[v0].UD[1], upperBefore) << "slot " << c.slot;
	}
}

// A page nothing maps (virtual 0x30000000 here) gives 0 to the narrow reads and leaves a wide read's result alone:
// LD and LQ leave their target as it was (what the recompiler's loads into the register do), LDL and LDR merge a
// doubleword of 0. Never a value the read did not make.
TEST_F(LoadStoreTest, LoadsFromAnUnmappedPageGiveZeroOrLeaveTheTarget)
{
	// With zeros merged in, LDL at offset 3 leaves 0x0000000044332211 and LDR at offset 5 leaves
	// 0x8877665544000000.
	const struct
	{
		u32 slot;
		u32 address;
		u64 expected;
	} cases[] = {
		{slotLW, 0x30000000, 0},
		{slotLD, 0x30000008, registerBefore},
		{slotLQ, 0x30000010, registerBefore},
		{slotLDL, 0x30000003, registerBefore & 0x00000000FFFFFFFF}, // the top four bytes from memory
		{slotLDR, 0x30000005, registerBefore & 0xFFFFFFFFFF000000}, // the bottom three bytes from memory
	};
	for (const auto& c : cases)
	{
		cpuRegs.gpr[v0].UD[0] = registerBefore;
		cpuRegs.gpr[v0].UD[1] = upperBefore;
		Run(c.slot, c.address);
		EXPECT_EQ(cpuRegs.gpr[v0].UD[0], c.expected) << "slot " << c.slot;
		EXPECT_EQ(cpuRegs.gpr[v0].UD[1], upperBefore) << "slot " << c.slot;
	}
}

TEST_F(LoadStoreTest, QuadwordsIgnoreTheLowFourAddressBits)
{
	Run(slotLQ, dataBase + 0x18); // the quadword at dataBase + 0x10
	EXPECT_EQ(0, std::memcmp(&cpuRegs.gpr[v0], pattern.data() + 0x10, 16));

	// Byte i of the register now holds i, so the loop below can compare each stored byte with its
	// own index.
	cpuRegs.gpr[v0].UD[0] = 0x0706050403020100;
	cpuRegs.gpr[v0].UD[1] = 0x0F0E0D0C0B0A0908;
	Run(slotSQ, dataBase + 0x0F);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(Memory(dataBase)[i], i);
	EXPECT_EQ(Memory(dataBase)[16], pattern[16]);
}

TEST_F(LoadStoreTest, StoresWriteTheirWidthOnly)
{
	const struct
	{
		u32 slot;
		u32 width;
	} cases[] = {{slotSB, 1}, {slotSH, 2}, {slotSW, 4}, {slotSD, 8}};
	for (const auto& c : cases)
	{
		EeTestMemory::WriteBytes(dataBase, pattern.data(), pattern.size());
		Run(c.slot, dataBase + 8);
		const std::array<u8, 8> reg = RegisterBytes(registerBefore);
		for (u32 i = 0; i < 16; ++i)
			EXPECT_EQ(Memory(dataBase + 8)[i], i < c.width ? reg[i] : pattern[8 + i])
				<< "slot " << c.slot << " byte " << i;
	}
}

TEST_F(LoadStoreTest, MisalignedAccessesThrowAddressErrors)
{
	// LQ and SQ have no row because they drop the low address bits instead of throwing. Offset 4
	// for LD and SD is word-aligned but still not a multiple of 8.
	const struct
	{
		u32 slot;
		u32 offset;
		const wchar_t* message;
	} cases[] = {
		{slotLH, 1, L"Address error, addr=0x2001 [load]"},  {slotLHU, 3, L"Address error, addr=0x2003 [load]"},
		{slotLW, 2, L"Address error, addr=0x2002 [load]"},  {slotLWU, 1, L"Address error, addr=0x2001 [load]"},
		{slotLD, 4, L"Address error, addr=0x2004 [load]"},  {slotSH, 1, L"Address error, addr=0x2001 [store]"},
		{slotSW, 2, L"Address error, addr=0x2002 [store]"}, {slotSD, 4, L"Address error, addr=0x2004 [store]"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.slot);
		EeTestMemory::WriteBytes(dataBase, pattern.data(), pattern.size());
		cpuRegs.gpr[v0].UD[0] = registerBefore;
		cpuRegs.gpr[a0].UD[0] = dataBase + c.offset;
		cpuRegs.pc = Slot(c.slot);
		try
		{
			// Steps a single instruction so that the exception reaches the handler here. If
			// nothing is thrown, the failure is recorded and the remaining cases still run.
			eeInterpExecOne();
			ADD_FAILURE() << "no address error";
		}
		catch (const R5900Exception::AddressError& error)
		{
			EXPECT_EQ(error.Message(), c.message);
		}
		// The instruction has no effect, on the register or on memory.
		EXPECT_EQ(cpuRegs.gpr[v0].UD[0], registerBefore);
		EXPECT_EQ(0, std::memcmp(Memory(dataBase), pattern.data(), pattern.size()));
	}
}
} // namespace
