// Address expressions, their reduction, the temporary XMM register and the MXCSR helpers.

#include "EmitterTestSupport.h"

#include "emitter/HostCpu.h"
#include "emitter/Mxcsr.h"
#include "emitter/ScopedTempXmm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

using namespace x86Emitter;
using namespace EmitterTest;

namespace
{

struct ReduceCase
{
	const char* name;
	x86IndirectAddress address;
	// Register numbers as encoded (eax 0, ebx 3, esp 4), with -1 for an absent one. The scale is a
	// power of two: 3 means times 8.
	s32 base, index, scale;
};

// The factors 3, 5 and 9 use the register as both base and index: eax*5 becomes eax + eax*4, so
// the scale is 2. Since esp can't be an index, it ends up as the base in whichever order the sum
// is written.
const ReduceCase kReduceCases[] = {
	{"lone eax", x86IndirectAddress(eax), -1, 0, 0},
	{"lone esp", x86IndirectAddress(esp), 4, 4, 0},
	{"eax*3", eax * 3, 0, 0, 1},
	{"eax*5", eax * 5, 0, 0, 2},
	{"eax*9", eax * 9, 0, 0, 3},
	{"eax*8", eax * 8, -1, 0, 3},
	{"eax+eax", eax + eax, -1, 0, 1},
	{"eax+ebx", eax + ebx, 0, 3, 0},
	{"eax+ebx+eax", eax + ebx + eax, 3, 0, 1},
	{"[ebx]+eax+eax", x86IndirectAddress(ebx) + eax + eax, 3, 0, 1},
	{"eax+eax+eax", eax + eax + eax, 0, 0, 1},
	{"eax+esp", eax + esp, 4, 0, 0},
	{"esp+eax", esp + eax, 4, 0, 0},
	{"ebx+eax*4", ebx + eax * 4, 3, 0, 2},
	{"absolute", x86IndirectAddress(0x1000), -1, -1, 0},
};

TEST(EmitterOperands, AddressesReduceToEncodableForms)
{
	for (const ReduceCase& c : kReduceCases)
	{
		const IndirectOperand op(c.address);
		EXPECT_EQ(op.Base, c.base) << c.name;
		EXPECT_EQ(op.Index, c.index) << c.name;
		EXPECT_EQ(op.Scale, c.scale) << c.name;
	}
}

TEST(EmitterOperands, WidthsAndDisplacements)
{
	EXPECT_EQ(eax.OperandWidth(), 4);
	EXPECT_EQ(ax.OperandWidth(), 2);
	EXPECT_EQ(ah.OperandWidth(), 1);
	EXPECT_EQ(mm3.OperandWidth(), 8);
	EXPECT_EQ(xmm7.OperandWidth(), 16);
	EXPECT_EQ(ptr[eax].OperandWidth(), 0);
	EXPECT_EQ(ptr64[eax].OperandWidth(), 8);
	EXPECT_EQ(ptr128[eax].OperandWidth(), 16);

	const IndirectOperand64 q = ptr64[ebx + 0x10];
	const xOperandCopy copy(q);
	EXPECT_EQ(copy.OperandWidth(), 8);
	const xOperandCopy upper = copy + 4;
	EXPECT_EQ(upper.Displacement, 0x14);
	EXPECT_EQ(upper.OperandWidth(), 8);
	EXPECT_EQ((q + 4).Displacement, 0x14);
	EXPECT_EQ(Hex(Emit([&] { EmitMovRegMem(ecx, ptr32[ebx + 0x10] + 4); })), "8b 4b 14");

	// Every form moves its displacement and keeps its width, the untyped one and a copy included.
	const IndirectOperand untyped = ptr[ebx + 0x10] + 4;
	EXPECT_EQ(untyped.Displacement, 0x14);
	EXPECT_EQ(untyped.OperandWidth(), 0);
	EXPECT_EQ((ptr[ebx + 0x10] - 0x20).Displacement, -0x10);
	const xOperandCopy lower = copy - 8;
	EXPECT_EQ(lower.Displacement, 0x08);
	EXPECT_EQ(lower.OperandWidth(), 8);
	// The displacement cancels to 0, so the encoding carries no displacement byte.
	EXPECT_EQ(Hex(Emit([&] { EmitLea(ecx, ptr[ebx + 0x10] - 0x10); })), "8d 0b");

	EXPECT_FALSE(IndirectOperand(ptr[&q]).NeedsSib());
	EXPECT_FALSE(IndirectOperand(ptr[eax]).NeedsSib());
	// esp needs the extra SIB byte even without an index, because its register number in the ModRM
	// byte is the marker for a SIB byte.
	EXPECT_TRUE(IndirectOperand(ptr[esp]).NeedsSib());
	EXPECT_TRUE(IndirectOperand(ptr[eax * 2]).NeedsSib());
	EXPECT_TRUE(IndirectOperand(ptr[eax + ebx]).NeedsSib());
}

// Displacements wrap in 32 bits like the CPU's address adder; every way of moving one crosses the limit here.
TEST(EmitterOperands, DisplacementsWrapAcrossTheSignedLimit)
{
	// Read through volatiles so the sums happen at run time, where an overflowing signed add would be caught.
	volatile s32 nearTop = 0x7FFFFFF0;
	volatile s32 step = 0x20;
	volatile s32 mostNegative = INT32_MIN;
	// 0x7FFFFFF0 + 0x20 = 0x80000010, which is negative as a signed value.
	const s32 wrapped = static_cast<s32>(0x80000010u);

	EXPECT_EQ((ptr32[reinterpret_cast<void*>(static_cast<uptr>(nearTop))] + step).Displacement, wrapped);
	EXPECT_EQ((ptr32[ebx + nearTop] + step).Displacement, wrapped);
	x86IndirectAddress grown(ebx, nearTop);
	grown += step;
	EXPECT_EQ(grown.Displacement, wrapped);
	EXPECT_EQ((x86IndirectAddress(ebx, nearTop) + x86IndirectAddress(ecx, step)).Displacement, wrapped);
	// Negating INT32_MIN in 32 bits gives INT32_MIN again, so subtracting it leaves that same
	// displacement.
	EXPECT_EQ((ecx - mostNegative).Displacement, INT32_MIN);
	EXPECT_EQ((x86IndirectAddress(ebx, mostNegative) - step).Displacement, 0x7FFFFFE0);
	EXPECT_EQ((ptr[ebx + mostNegative] - step).Displacement, 0x7FFFFFE0);
	// The bytes carry the wrapped value: mov ecx, [ebx + 0x80000010].
	EXPECT_EQ(Hex(Emit([&] { EmitMovRegMem(ecx, ptr32[ebx + nearTop] + step); })), "8b 8b 10 00 00 80");
}

// ---- ScopedTempXmm ----------------------------------------------------------------------------------------

class FakeAllocator : public XmmRegisterAllocator
{
public:
	bool available = false;
	// -1 means that no register was found, which makes ScopedTempXmm fall back to xmm0.
	int freeSlot = -1;
	int freedSlot = -1;
	int freeCalls = 0;

	bool xmmSlotAvailable() override { return available; }
	int _getFreeXMMreg() override { return freeSlot; }
	void xmmSlotFree(int slot) override
	{
		freedSlot = slot;
		++freeCalls;
		xmmSlots[slot].inuse = 0;
	}
};

TEST(EmitterScopedTempXmm, AllBusyPreservesXmm0)
{
	alignas(16) static u32 a[4] = {1, 2, 3, 4};
	alignas(16) static u32 b[4] = {10, 20, 30, 40};
	alignas(16) static u32 usedTemp[4];
	alignas(16) static u32 xmm0After[4];

	FakeAllocator busy;
	for (XmmSlot& s : busy.xmmSlots)
		s.inuse = 1;
	ExecPage page;
	u8* entry = page.Reset();
	EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[a]);
	{
		// With no slot to borrow, the constructor emits a save of xmm0 and the end of this block
		// emits the reload. The expectations inside run while code is being emitted, not when it
		// executes.
		ScopedTempXmm temp(&busy);
		EXPECT_FALSE(temp.FromAllocator());
		EXPECT_EQ(temp.Id, 0);
		EmitMovapsLoad(Simd::MOVAPS, temp, ptr128[b]);
		EmitMovapsStore(Simd::MOVAPS, ptr128[usedTemp], temp);
	}
	// Emitted after the block, so it stores the reloaded xmm0, which must again hold a and not the
	// b loaded through temp.
	EmitMovapsStore(Simd::MOVAPS, ptr128[xmm0After], xmm0);
	EmitRet();
	page.As<void (*)()>(entry)();

	EXPECT_EQ(std::memcmp(usedTemp, b, 16), 0);
	EXPECT_EQ(std::memcmp(xmm0After, a, 16), 0);
	EXPECT_EQ(busy.freeCalls, 0);
}

TEST(EmitterScopedTempXmm, SaveAndReloadUseAlignedMovapsOfTheSaveSlot)
{
	const Bytes bytes = Emit(
		[]
		{
			ScopedTempXmm temp(nullptr);
			EmitSimdOpRegReg(Simd::XORPS, temp, temp);
		});
	const u32 slot = static_cast<u32>(reinterpret_cast<uptr>(&XmmSaveArea[0]));
	ASSERT_EQ(slot % 16, 0u);
	// The save and the reload each take three opcode bytes and a 4-byte address, with the 3-byte
	// XORPS between them. The two addresses therefore start at bytes 3 and 13.
	ASSERT_EQ(bytes.size(), 7u + 3u + 7u);
	EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + 3)), "0f 29 05");
	EXPECT_EQ(Hex(Bytes(bytes.begin() + 7, bytes.begin() + 10)), "0f 57 c0");
	EXPECT_EQ(Hex(Bytes(bytes.begin() + 10, bytes.begin() + 13)), "0f 28 05");
	u32 store, load;
	std::memcpy(&store, &bytes[3], 4);
	std::memcpy(&load, &bytes[13], 4);
	EXPECT_EQ(store, slot);
	EXPECT_EQ(load, slot);
}

TEST(EmitterScopedTempXmm, FreeSlotIsMarkedTemporaryAndGivenBack)
{
	FakeAllocator alloc;
	alloc.available = true;
	alloc.freeSlot = 5;
	alloc.xmmAgeCounter = 41;
	alloc.xmmSlots[5].type = 1;
	// Type and kind start out nonzero so that the clearing done by ScopedTempXmm can be seen.
	XmmKindTable[5] = 7;

	const Bytes bytes = Emit(
		[&]
		{
			ScopedTempXmm temp(&alloc);
			EXPECT_TRUE(temp.FromAllocator());
			EXPECT_EQ(temp.Id, 5);
			EXPECT_EQ(alloc.xmmSlots[5].inuse, 1);
			EXPECT_EQ(alloc.xmmSlots[5].type, 0);
			EXPECT_EQ(alloc.xmmSlots[5].needed, 1);
			// The slot is stamped with the counter's old value, 41, and the counter then moves on
			// to 42.
			EXPECT_EQ(alloc.xmmSlots[5].age, 41);
			EXPECT_EQ(alloc.xmmAgeCounter, 42);
			EXPECT_EQ(XmmKindTable[5], 0u);
			EXPECT_EQ(alloc.freeCalls, 0);
		});
	// Borrowing a free slot needs no save or reload, so no code is emitted.
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(alloc.freeCalls, 1);
	EXPECT_EQ(alloc.freedSlot, 5);
}

TEST(EmitterScopedTempXmm, DefaultUsesTheThreadsAllocator)
{
	FakeAllocator alloc;
	alloc.available = true;
	alloc.freeSlot = 2;
	SetXmmAllocator(&alloc);
	const Bytes bytes = Emit(
		[]
		{
			ScopedTempXmm temp;
			EXPECT_EQ(temp.Id, 2);
		});
	// Unregisters the allocator, which is local to this test and must not stay registered after it
	// ends.
	SetXmmAllocator(nullptr);
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(alloc.freedSlot, 2);

	// An allocator that reports a free slot but then finds none falls back to saving xmm0.
	alloc.freeSlot = -1;
	alloc.freeCalls = 0;
	const Bytes fallback = Emit(
		[&]
		{
			ScopedTempXmm temp(&alloc);
			EXPECT_EQ(temp.Id, 0);
		});
	// The 7-byte save and the 7-byte reload of xmm0. As no slot was taken, none is given back.
	EXPECT_EQ(fallback.size(), 14u);
	EXPECT_EQ(alloc.freeCalls, 0);
}

// ---- MXCSR ------------------------------------------------------------------------------------------------

TEST(EmitterMxcsr, RoundingModeAndExceptionBits)
{
	// The rounding mode is in bits 13 and 14. Chop sets both, adding 0x6000 to 0x1F80 to give
	// 0x7F80.
	u32 v = 0x1F80;
	SSE_MXCSR_SetRoundMode(v, SSEround_Chop);
	EXPECT_EQ(v, 0x7F80u);
	SSE_MXCSR_SetRoundMode(v, SSEround_Nearest);
	EXPECT_EQ(v, 0x1F80u);
	SSE_MXCSR_SetRoundMode(v, SSEround_PosInf);
	EXPECT_EQ(SSE_MXCSR_GetRoundMode(v), SSEround_PosInf);
	EXPECT_EQ(SSE_MXCSR_GetRoundMode(0xFFFF9FFFu), SSEround_Nearest);

	// Starts with all six exception flags set and nothing masked. Masking adds 0x1F80 to give
	// 0x1FBF, and clearing the flags then removes the low six bits.
	v = 0x003F;
	SSE_MXCSR_MaskAllExceptions(v);
	EXPECT_EQ(v, 0x1FBFu);
	SSE_MXCSR_ClearExceptionFlags(v);
	EXPECT_EQ(v, 0x1F80u);

	v = 0xFFFF;
	SSE_MXCSR_ApplyMask(v, 0xFFBF);
	EXPECT_EQ(v, 0xFFBFu);

	// HostMxcsrMask is a global, so it is saved here and restored below to keep the change out of
	// other tests.
	const u32 savedMask = HostMxcsrMask;
	HostMxcsrMask = 0xFFBF; // a processor without denormals-are-zero
	v = 0xFFC0;
	SSE_MXCSR_ApplyHostMask(v);
	EXPECT_EQ(v, 0xFF80u);
	HostMxcsrMask = savedMask;
}

TEST(EmitterMxcsr, RoundModeNames)
{
	EXPECT_STREQ(SSE_RoundModeName(0), "Nearest");
	EXPECT_STREQ(SSE_RoundModeName(1), "NegativeInfinity");
	EXPECT_STREQ(SSE_RoundModeName(2), "PositiveInfinity");
	EXPECT_STREQ(SSE_RoundModeName(3), "Chop");
	EXPECT_STREQ(SSE_RoundModeName(4), "Invalid");
	EXPECT_STREQ(SSE_RoundModeName(-1), "Invalid");
}

} // namespace

namespace
{

TEST(EmitterThreads, EachThreadHasItsOwnEmitPointer)
{
	static u8 mine[4096], theirs[8192];
	EmitPtr = mine;
	EmitRet();
	std::thread other(
		[]
		{
			// The pointer is thread-local and starts as null, so each thread must set it before
			// emitting.
			EXPECT_EQ(EmitPtr, nullptr);
			EmitPtr = theirs;
			for (int i = 0; i < 1000; ++i)
				EmitGroup1RegImm(G1::ADD, ecx, 0x1000);
			// With ecx this add takes 6 bytes, unlike the 5-byte form for eax, so 1000 of them
			// fill 6000 of the 8192 bytes.
			EXPECT_EQ(EmitPtr, theirs + 6000);
		});
	other.join();
	// This thread's pointer has moved only past its own one-byte ret. The join above also makes it
	// valid to read theirs here.
	EXPECT_EQ(EmitPtr, mine + 1);
	EXPECT_EQ(mine[0], 0xC3);
	EXPECT_EQ(Hex(Bytes(theirs + 5994, theirs + 6000)), "81 c1 00 10 00 00");
}

} // namespace
