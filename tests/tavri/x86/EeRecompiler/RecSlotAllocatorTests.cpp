/*
 * These tests pin down how the register slot tables for XMM, MMX and x86 registers hand out, load,
 * write back and evict host registers. The tables live in the global recSlots, so a test first
 * empties them, then plants slots, pending constants or a usage record, and only then runs an
 * allocator call inside EmitterTest::Emit or on an executable page. What comes back is compared as
 * machine code bytes with matching disassembly, as a slot number, or as the bookkeeping left
 * behind. Two tests run the generated code itself, because lane order and saved registers show up
 * only in the values.
 */
#include "CodeCheck.h"
#include "SlotTestSupport.h"

#include "EE/R5900.h"
#include "IOP/R3000A.h"
#include "Memory/vtlbCodegen.h"
#include "VU/VuRegisters.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"

#include "Utilities/Exceptions.h"

#include <cstring>

using namespace x86Emitter;
using CodeCheck::A;
using CodeCheck::Ds;

namespace
{
using namespace SlotTest;

// The slot tables, constants and allocator hooks are global, so the state is cleared both before
// and after a test. TearDown also sets the two allocators and the flush handler to null, so that a
// test which calls recSlotsInstall leaves nothing hooked up for the next one.
class SlotsTest : public ::testing::Test
{
protected:
	void SetUp() override { Clear(); }
	void TearDown() override
	{
		Clear();
		SetXmmAllocator(nullptr);
		SetMmxAllocator(nullptr);
		recFlushForCallHandler = nullptr;
	}
	static void Clear() { ClearCompileState(); }
	// Occupies all eight XMM slots with temporaries in mode 0, so evicting or freeing one emits no
	// store. Tests that want no register to be obtainable set the needed mark on top of this,
	// since an unneeded temporary can be evicted.
	static void FillXmm()
	{
		for (int i = 0; i < 8; ++i)
			PutXmm(i, XmmTemp, 0, 0, 100);
	}
};

// --------------------------------------------------------------------------------------
//  Loads and write-backs, by kind
// --------------------------------------------------------------------------------------
TEST_F(SlotsTest, LoadsAndWriteBacksByKind)
{
	VuRegisterFile& vu = vuRegs[0];
	// Each row holds a name, a setup that plants state, the call that emits, the expected bytes
	// and the expected disassembly. The register number shows in the byte before the address: 0x05
	// plus the register times 8, so xmm0 gives 05, xmm1 gives 0d, xmm2 gives 15 and esi gives 35.
	std::vector<CodeCheck::Case> cases = {
		{"gpr read, 128 bits", Clear, [] { xmmGprSlotAlloc(5, SlotModeRead); }, "0f 28 05 " + A(Gpr(5)),
		 "movaps xmm0,XMMWORD PTR " + Ds(Gpr(5))},
		{"gpr write-back", [] { PutXmm(2, XmmGpr, 5, SlotModeWrite, 0); }, [] { xmmSlotFree(2); },
		 "0f 29 15 " + A(Gpr(5)), "movaps XMMWORD PTR " + Ds(Gpr(5)) + ",xmm2"},
		{"fpr read", Clear, [] { xmmFprSlotAlloc(-1, 3, SlotModeRead); }, "f3 0f 10 05 " + A(&fpuRegs.regs[3]),
		 "movss xmm0,DWORD PTR " + Ds(&fpuRegs.regs[3])},
		{"fpr write-back", [] { PutXmm(1, XmmFpuReg, 3, SlotModeWrite, 0); }, [] { xmmSlotFree(1); },
		 "f3 0f 11 0d " + A(&fpuRegs.regs[3]), "movss DWORD PTR " + Ds(&fpuRegs.regs[3]) + ",xmm1"},
		{"fpu acc write-back", [] { PutXmm(1, XmmFpuAcc, 0, SlotModeWrite, 0); }, [] { xmmSlotFree(1); },
		 "f3 0f 11 0d " + A(&fpuRegs.accumulator), "movss DWORD PTR " + Ds(&fpuRegs.accumulator) + ",xmm1"},
		{"vf read", Clear, [] { xmmSlotAllocVuVf(-1, 4, SlotModeRead); }, "0f 28 05 " + A(&vu.VF[4]),
		 "movaps xmm0,XMMWORD PTR " + Ds(&vu.VF[4])},
		{"vf write-back", [] { PutXmm(0, XmmVuVf, 4, SlotModeWrite, 0); }, [] { xmmSlotFree(0); },
		 "0f 29 05 " + A(&vu.VF[4]), "movaps XMMWORD PTR " + Ds(&vu.VF[4]) + ",xmm0"},
		{"vf xy write-back", [] { PutXmm(0, XmmVuVf, 4, SlotModeWrite | SlotModeVuXY, 0); }, [] { xmmSlotFree(0); },
		 "0f 13 05 " + A(&vu.VF[4]), "movlps QWORD PTR " + Ds(&vu.VF[4]) + ",xmm0"},
		{"vf xyz write-back through a free register",
		 []
		 {
			 // Emptied so that xmm1 is free to carry z. movlps stores x and y, movhlps brings z
			 // down to lane 0 of xmm1, and movss stores it at offset 8. A full 16-byte store would
			 // overwrite w in memory with a lane that is not valid.
			 Clear();
			 PutXmm(0, XmmVuVf, 4, SlotModeWrite | SlotModeVuXYZ, 0);
		 },
		 [] { xmmSlotFree(0); }, "0f 13 05 " + A(&vu.VF[4]) + " 0f 12 c8 f3 0f 11 0d " + A(&vu.VF[4], 8),
		 "movlps QWORD PTR " + Ds(&vu.VF[4]) + ",xmm0; movhlps xmm1,xmm0; movss DWORD PTR " + Ds(&vu.VF[4], 8) +
			 ",xmm1"},
		{"vf xyz write-back with every register taken",
		 []
		 {
			 // With no free register, z has to pass through xmm0 itself. The shuffle 0xc6 selects
			 // lanes 2, 1, 0, 3, which swaps x and z; the same shuffle after the store swaps them
			 // back, so the register ends as it began.
			 FillXmm();
			 PutXmm(0, XmmVuVf, 4, SlotModeWrite | SlotModeVuXYZ, 0);
		 },
		 [] { xmmSlotFree(0); },
		 "0f 13 05 " + A(&vu.VF[4]) + " 0f c6 c0 c6 f3 0f 11 05 " + A(&vu.VF[4], 8) + " 0f c6 c0 c6",
		 "movlps QWORD PTR " + Ds(&vu.VF[4]) + ",xmm0; shufps xmm0,xmm0,0xc6; movss DWORD PTR " + Ds(&vu.VF[4], 8) +
			 ",xmm0; shufps xmm0,xmm0,0xc6"},
		{"temp write-back", [] { PutXmm(3, XmmTemp, 0, SlotModeWrite, 0); }, [] { xmmSlotFree(3); }, "", ""},
		{"mmx gpr read, 64 bits", Clear, [] { mmxSlotAlloc(5, SlotModeRead); }, "0f 6f 05 " + A(Gpr(5)),
		 "movq mm0,QWORD PTR " + Ds(Gpr(5))},
		{"mmx gpr read, low half", Clear, [] { mmxSlotAlloc(6, SlotModeRead | SlotModeReadHalf); },
		 "0f 6e 05 " + A(Gpr(6)), "movd mm0,DWORD PTR " + Ds(Gpr(6))},
		{"mmx gpr write-back", [] { PutMmx(2, 5, SlotModeWrite, 0); }, [] { mmxSlotFree(2); }, "0f 7f 15 " + A(Gpr(5)),
		 "movq QWORD PTR " + Ds(Gpr(5)) + ",mm2"},
		{"mmx hi read", Clear, [] { mmxSlotAlloc(MmxGprHi, SlotModeRead); }, "0f 6f 05 " + A(&cpuRegs.hi),
		 "movq mm0,QWORD PTR " + Ds(&cpuRegs.hi)},
		{"mmx fpr read, 32 bits", Clear, [] { mmxSlotAlloc(MmxFpr + 7, SlotModeRead); },
		 "0f 6e 05 " + A(&fpuRegs.regs[7]), "movd mm0,DWORD PTR " + Ds(&fpuRegs.regs[7])},
		{"mmx acc write-back", [] { PutMmx(1, MmxFpuAcc, SlotModeWrite, 0); }, [] { mmxSlotFree(1); },
		 "0f 7e 0d " + A(&fpuRegs.accumulator), "movd DWORD PTR " + Ds(&fpuRegs.accumulator) + ",mm1"},
		{"mmx cop0 id", Clear, [] { mmxSlotAlloc(32 + 64 + 64 + 12, SlotModeRead); },
		 "0f 6f 05 " + A(&cpuRegs.cp0.r[12]), "movq mm0,QWORD PTR " + Ds(&cpuRegs.cp0.r[12])},
		{"mmx temp", Clear, [] { mmxSlotAlloc(MmxTemp, SlotModeRead); }, "", ""},
		{"vi 5 read, 16 bits", Clear, [] { x86SlotAlloc(-1, X86VuVi, 5, SlotModeRead); }, "0f b7 0d " + A(&vu.VI[5]),
		 "movzx ecx,WORD PTR " + Ds(&vu.VI[5])},
		{"vi 5 write-back, 16 bits", [] { PutX86(1, X86VuVi, 5, SlotModeWrite, 0); }, [] { x86SlotFree(1); },
		 "66 89 0d " + A(&vu.VI[5]), "mov WORD PTR " + Ds(&vu.VI[5]) + ",cx"},
		{"vu1 vi 17 read, 32 bits", Clear, [] { x86SlotAlloc(-1, X86VuVi | X86Vu1, 17, SlotModeRead); },
		 "8b 0d " + A(&vuRegs[1].VI[17]), "mov ecx,DWORD PTR " + Ds(&vuRegs[1].VI[17])},
		{"q field write-back", [] { PutX86(6, X86VuQField, 0, SlotModeWrite, 0); }, [] { x86SlotFree(6); },
		 "89 35 " + A(&vu.pendingQ), "mov DWORD PTR " + Ds(&vu.pendingQ) + ",esi"},
		{"iop gpr read", Clear, [] { x86SlotAlloc(-1, X86IopGpr, 9, SlotModeRead); }, "8b 0d " + A(&psxRegs.gpr[9]),
		 "mov ecx,DWORD PTR " + Ds(&psxRegs.gpr[9])},
		{"jump target write-back", [] { PutX86(6, X86JumpTarget, 0, SlotModeWrite, 0); }, [] { x86SlotFree(6); },
		 "89 35 " + A(&pendingJumpTarget), "mov DWORD PTR " + Ds(&pendingJumpTarget) + ",esi"},
		{"no-home kinds", [] { PutX86(3, 11, 0, SlotModeWrite, 0); }, [] { x86SlotFree(3); }, "", ""},
		{"xmm lane 0 sign-extended, with a spare register",
		 []
		 {
			 // Slot 0 is free to take a copy. The copy in xmm0 keeps the low word while psrad by
			 // 31 turns xmm2 into sign bits: 0x80000000 becomes 0xffffffff and 0x7fffffff becomes
			 // 0. The two stores then write the low and high words of the 64-bit result.
			 Clear();
			 PutXmm(2, XmmGpr, 5, SlotModeRead, 0);
		 },
		 [] { xmmSlotStoreSignExtended(2, &cpuRegs.gpr[9]); },
		 "0f 28 c2 66 0f 72 e2 1f 66 0f 7e 05 " + A(Gpr(9)) + " 66 0f 7e 15 " + A(Gpr(9, 4)),
		 "movaps xmm0,xmm2; psrad xmm2,0x1f; movd DWORD PTR " + Ds(Gpr(9)) + ",xmm0; movd DWORD PTR " + Ds(Gpr(9, 4)) +
			 ",xmm2"},
		{"xmm lane 0 sign-extended, no spare register",
		 []
		 {
			 // With nothing to copy into, the low word is stored to both halves and the upper one
			 // is shifted in memory by sar. This leaves xmm2 unchanged, so its slot stays valid.
			 FillXmm();
			 for (XmmSlot& s : recSlots.xmmSlots)
				 s.needed = 1;
			 PutXmm(2, XmmGpr, 5, SlotModeRead, 0);
			 // Set after PutXmm, so that slot 2 is needed like the others whatever PutXmm does
			 // with the mark.
			 recSlots.xmmSlots[2].needed = 1;
		 },
		 [] { xmmSlotStoreSignExtended(2, &cpuRegs.gpr[9]); },
		 "66 0f 7e 15 " + A(Gpr(9)) + " 66 0f 7e 15 " + A(Gpr(9, 4)) + " c1 3d " + A(Gpr(9, 4)) + " 1f",
		 "movd DWORD PTR " + Ds(Gpr(9)) + ",xmm2; movd DWORD PTR " + Ds(Gpr(9, 4)) + ",xmm2; sar DWORD PTR " +
			 Ds(Gpr(9, 4)) + ",0x1f"},
		{"mmx low word sign-extended",
		 []
		 {
			 // MMX needs no second register here: the low word is stored before mm3 is shifted in
			 // place. Reversing the order would store the sign bits twice and lose the value.
			 Clear();
			 PutMmx(3, 5, SlotModeRead, 0);
		 },
		 [] { mmxSlotStoreSignExtended(3, 7); }, "0f 7e 1d " + A(Gpr(7)) + " 0f 72 e3 1f 0f 7e 1d " + A(Gpr(7, 4)),
		 "movd DWORD PTR " + Ds(Gpr(7)) + ",mm3; psrad mm3,0x1f; movd DWORD PTR " + Ds(Gpr(7, 4)) + ",mm3"},
	};
	CodeCheck::Expect(cases);

	// The spare register carries on as the slot; the shifted one is free.
	Clear();
	PutXmm(2, XmmGpr, 5, SlotModeRead | SlotModeWrite, 0);
	EmitterTest::Emit([] { xmmSlotStoreSignExtended(2, &cpuRegs.gpr[9]); });
	EXPECT_EQ(xmmSlotOf(5, XmmGpr), 0);
	// The dirty mark has to move along with the value. The stores went to GPR 9, so register 5
	// itself has not been written home yet, and xmm2 now holds only shifted sign bits.
	EXPECT_EQ(recSlots.xmmSlots[0].mode, SlotModeRead | SlotModeWrite);
	EXPECT_EQ(recSlots.xmmSlots[2].inuse, 0);
}

// Runs both ways of storing x, y and z, with a free register and without one. Memory must receive
// the three lanes and keep its own w, and the register must come out with all four lanes where
// they were.
TEST_F(SlotsTest, APartlyValidVuRegisterKeepsItsLaneOrderAndLeavesWAlone)
{
	alignas(16) static u32 value[4] = {0x11, 0x22, 0x33, 0x44};
	alignas(16) static u32 after[4];
	VuRegisterFile& vu = vuRegs[0];
	for (bool freeRegister : {true, false})
	{
		Clear();
		if (!freeRegister)
			FillXmm();
		PutXmm(0, XmmVuVf, 9, SlotModeWrite | SlotModeVuXYZ, 0);
		vu.VF[9].UL[0] = vu.VF[9].UL[1] = vu.VF[9].UL[2] = 0;
		// Differs from the 0x44 in the register's w lane, so a store that is too wide shows up as
		// a changed marker.
		vu.VF[9].UL[3] = 0xAAAA;

		EmitterTest::ExecPage page;
		u8* entry = page.Reset();
		// PutXmm only fills in the table and emits nothing, so the generated code has to load xmm0
		// itself before the write-back that xmmSlotFree emits. The store into after follows it to
		// catch a register left shuffled.
		EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[value]);
		xmmSlotFree(0);
		EmitMovapsStore(Simd::MOVAPS, ptr128[after], xmm0);
		EmitRet();
		page.As<void (*)()>(entry)();

		EXPECT_EQ(std::memcmp(after, value, 16), 0) << freeRegister;
		EXPECT_EQ(vu.VF[9].UL[0], 0x11u);
		EXPECT_EQ(vu.VF[9].UL[1], 0x22u);
		EXPECT_EQ(vu.VF[9].UL[2], 0x33u);
		EXPECT_EQ(vu.VF[9].UL[3], 0xAAAAu) << freeRegister;
	}
}

// --------------------------------------------------------------------------------------
//  GPR 0, constants and the moves between the tables
// --------------------------------------------------------------------------------------
TEST_F(SlotsTest, GprZeroIsClearedAndAPendingConstantIsStoredBeforeALoad)
{
	// Register 0 is cleared by xor instead of being read from memory. A pending constant goes to
	// memory as two words, low one first: 0x1122334455667788 stores 0x55667788 at offset 0 and
	// 0x11223344 at offset 4. The XMM load must come after both, as it reads all 128 bits from
	// there.
	std::vector<CodeCheck::Case> cases = {
		{"xmm r0", Clear, [] { xmmGprSlotAlloc(0, SlotModeRead); }, "66 0f ef c0", "pxor xmm0,xmm0"},
		{"mmx r0", Clear, [] { mmxSlotAlloc(0, SlotModeRead); }, "0f ef c0", "pxor mm0,mm0"},
		{"x86 r0", Clear, [] { x86SlotAlloc(-1, X86EeGpr, 0, SlotModeRead); }, "31 c9", "xor ecx,ecx"},
		{"vi 0", Clear, [] { x86SlotAlloc(-1, X86VuVi, 0, SlotModeRead); }, "31 c9", "xor ecx,ecx"},
		{"xmm constant", [] { eeConstSet(5, 0x1122334455667788ull); }, [] { xmmGprSlotAlloc(5, SlotModeRead); },
		 "c7 05 " + A(Gpr(5)) + " 88 77 66 55 c7 05 " + A(Gpr(5, 4)) + " 44 33 22 11 0f 28 05 " + A(Gpr(5)),
		 "mov DWORD PTR " + Ds(Gpr(5)) + ",0x55667788; mov DWORD PTR " + Ds(Gpr(5, 4)) +
			 ",0x11223344; movaps xmm0,XMMWORD PTR " + Ds(Gpr(5))},
		{"x86 constant",
		 []
		 {
			 // An x86 slot holds just the low 32 bits, so ecx gets the immediate 9 without a
			 // memory read. Both words of the constant are still stored first.
			 Clear();
			 eeConstSet(7, 0xFFFFFFFF00000009ull);
		 },
		 [] { x86SlotAlloc(-1, X86EeGpr, 7, SlotModeRead); },
		 "c7 05 " + A(Gpr(7)) + " 09 00 00 00 c7 05 " + A(Gpr(7, 4)) + " ff ff ff ff b9 09 00 00 00",
		 "mov DWORD PTR " + Ds(Gpr(7)) + ",0x9; mov DWORD PTR " + Ds(Gpr(7, 4)) + ",0xffffffff; mov ecx,0x9"},
		{"a pure write loads nothing", Clear, [] { xmmGprSlotAlloc(5, SlotModeWrite); }, "", ""},
		{"mmx to xmm, pure read of a dirty copy",
		 []
		 {
			 // MMX holds the low 64 bits and memory the high ones. With L in mm3 and H in the
			 // upper half of memory, movq2dq gives 0:L, punpcklqdq gives L:L and punpckhqdq gives
			 // H:L. The new slot is only read, so the dirty L is also stored home before the MMX
			 // slot goes away.
			 Clear();
			 PutMmx(3, 5, SlotModeRead | SlotModeWrite, 0);
		 },
		 [] { xmmGprSlotAlloc(5, SlotModeRead); },
		 "f3 0f d6 c3 66 0f 6c c0 66 0f 6d 05 " + A(Gpr(5)) + " 0f 7f 1d " + A(Gpr(5)),
		 "movq2dq xmm0,mm3; punpcklqdq xmm0,xmm0; punpckhqdq xmm0,XMMWORD PTR " + Ds(Gpr(5)) + "; movq QWORD PTR " +
			 Ds(Gpr(5)) + ",mm3"},
		{"mmx to xmm, read and write",
		 []
		 {
			 // The same merge, but the XMM slot is requested for writing. Its own later write-back
			 // covers all 128 bits, which makes the separate store of mm3 needless.
			 Clear();
			 PutMmx(3, 5, SlotModeRead | SlotModeWrite, 0);
		 },
		 [] { xmmGprSlotAlloc(5, SlotModeRead | SlotModeWrite); }, "f3 0f d6 c3 66 0f 6c c0 66 0f 6d 05 " + A(Gpr(5)),
		 "movq2dq xmm0,mm3; punpcklqdq xmm0,xmm0; punpckhqdq xmm0,XMMWORD PTR " + Ds(Gpr(5))},
		{"xmm to mmx",
		 []
		 {
			 // An MMX register has no room for the upper 64 bits, so the dirty upper half goes to
			 // memory with movhps while the low half moves straight across.
			 Clear();
			 PutXmm(2, XmmGpr, 6, SlotModeRead | SlotModeWrite, 0);
		 },
		 [] { mmxSlotAlloc(6, SlotModeRead); }, "0f 17 15 " + A(Gpr(6, 8)) + " f2 0f d6 c2",
		 "movhps QWORD PTR " + Ds(Gpr(6, 8)) + ",xmm2; movdq2q mm0,xmm2"},
		{"xmm to x86",
		 []
		 {
			 // The whole dirty register is written home first, and ecx then reads its low word
			 // from there. Loading before the store would pick up a stale value.
			 Clear();
			 PutXmm(2, XmmGpr, 6, SlotModeRead | SlotModeWrite, 0);
		 },
		 [] { x86SlotAlloc(-1, X86EeGpr, 6, SlotModeRead); }, "0f 29 15 " + A(Gpr(6)) + " 8b 0d " + A(Gpr(6)),
		 "movaps XMMWORD PTR " + Ds(Gpr(6)) + ",xmm2; mov ecx,DWORD PTR " + Ds(Gpr(6))},
	};
	CodeCheck::Expect(cases);

	// After the moves: the MMX copy is gone from MMX, the XMM one from XMM.
	Clear();
	PutMmx(3, 5, SlotModeRead | SlotModeWrite, 0);
	EmitterTest::Emit([] { xmmGprSlotAlloc(5, SlotModeRead); });
	EXPECT_EQ(mmxSlotOf(5), -1);
	// The mark stays up although no MMX slot is in use any more. The code has touched MMX
	// registers, so an emms is still due before x87 code can run; the call flush tested at the end
	// emits it and lowers the mark.
	EXPECT_EQ(recSlots.mmxUsed, 1);
	Clear();
	PutXmm(2, XmmGpr, 6, SlotModeRead | SlotModeWrite, 0);
	EmitterTest::Emit([] { mmxSlotAlloc(6, SlotModeRead); });
	EXPECT_EQ(xmmSlotOf(6, XmmGpr), -1);
	EXPECT_TRUE(recSlots.mmxSlots[mmxSlotOf(6)].mode & SlotModeWrite); // the dirt moves along
}

TEST_F(SlotsTest, DeleteWithHowTwoStoresOnlyADirtyGpr)
{
	// With how 2 a dirty value is dropped without a store, except in xmmGprSlotDelete, which
	// writes its 128 bits home. The MMX and x86 rows also hold GPR 4, yet they emit nothing. With
	// how 1 the value is written home.
	std::vector<CodeCheck::Case> cases = {
		{"xmm gpr", [] { PutXmm(1, XmmGpr, 4, SlotModeWrite, 0); }, [] { xmmGprSlotDelete(4, 2); },
		 "0f 29 0d " + A(Gpr(4)), "movaps XMMWORD PTR " + Ds(Gpr(4)) + ",xmm1"},
		{"xmm fpr", [] { PutXmm(1, XmmFpuReg, 4, SlotModeWrite, 0); }, [] { xmmFprSlotDelete(4, 2); }, "", ""},
		{"xmm vf", [] { PutXmm(1, XmmVuVf, 4, SlotModeWrite, 0); }, [] { xmmVfSlotDelete(4, 2); }, "", ""},
		{"mmx", [] { PutMmx(1, 4, SlotModeWrite, 0); }, [] { mmxSlotDelete(4, 2); }, "", ""},
		{"x86", [] { PutX86(1, X86EeGpr, 4, SlotModeWrite, 0); }, [] { x86SlotDelete(X86EeGpr, 4, 2); }, "", ""},
		{"xmm fpr, how 1", [] { PutXmm(1, XmmFpuReg, 4, SlotModeWrite, 0); }, [] { xmmFprSlotDelete(4, 1); },
		 "f3 0f 11 0d " + A(&fpuRegs.regs[4]), "movss DWORD PTR " + Ds(&fpuRegs.regs[4]) + ",xmm1"},
		{"x86, how 1", [] { PutX86(1, X86EeGpr, 4, SlotModeWrite, 0); }, [] { x86SlotDelete(X86EeGpr, 4, 1); },
		 "89 0d " + A(Gpr(4)), "mov DWORD PTR " + Ds(Gpr(4)) + ",ecx"},
	};
	CodeCheck::Expect(cases);
	// How 1 keeps the slot, loaded and clean; how 2 frees it.
	EXPECT_EQ(recSlots.x86Slots[1].inuse, 1);
	// This reads the state left by the last row of the table, so the x86 row with how 1 has to
	// stay last.
	EXPECT_EQ(recSlots.x86Slots[1].mode, SlotModeRead);
	PutMmx(1, 4, SlotModeWrite, 0);
	mmxSlotDelete(4, 2);
	EXPECT_EQ(recSlots.mmxSlots[1].inuse, 0);
}

// --------------------------------------------------------------------------------------
//  Eviction orders
// --------------------------------------------------------------------------------------
struct XmmEvictionCase
{
	const char* name;
	// Per slot: type, register, use byte of that register in the record, needed, age.
	struct Slot
	{
		XmmSlotType type;
		int reg;
		// Copied into the record's gprUse for this register, and only when the slot holds a GPR.
		// Other kinds ignore it.
		u8 use;
		bool needed;
		// The smallest number is the oldest, so 0xFFFF is the last to be chosen by age.
		u16 age;
	} slots[8];
	// The slot at which the search for a free one starts. With slots 4 and 5 free, a start at 5
	// gives 5; with only slot 0 free, a start at 3 wraps round to 0.
	int roundRobin;
	int expected;
};

TEST_F(SlotsTest, XmmEvictionOrder)
{
	using S = XmmEvictionCase::Slot;
	const S g{XmmGpr, 0, 0x05, false, 50}; // a live GPR, as every EE record has it
	// Each row knocks out the earlier rules to reach the next one: a free slot, a dead GPR, a GPR
	// with 0x20 clear, a temporary, then the oldest. In the 0x04 row, for example, slot 0 has 0x24
	// and counts as live and wanted, so slot 1 with 0x05 goes first. Age matters only in the last
	// step: the temporary of age 900 is taken ahead of a GPR of age 0.
	const XmmEvictionCase cases[] = {
		{"a free slot round robin", {g, g, g, {XmmTemp, 0, 0, false, 1}, {}, {}, g, g}, 5, 5},
		{"round robin wraps", {{}, g, g, g, g, g, g, g}, 3, 0},
		{"a dead gpr (neither 0x01 nor 0x04)",
		 {g, g, {XmmGpr, 9, 0x00, false, 60}, {XmmGpr, 10, 0x01, false, 1}, g, g, g, g},
		 0,
		 2},
		{"0x04 alone keeps it live", {{XmmGpr, 9, 0x24, false, 1}, g, g, g, g, g, g, g}, 0, 1},
		{"a needed dead gpr is kept", {{XmmGpr, 9, 0x00, true, 1}, g, g, g, g, g, g, g}, 0, 1},
		{"a gpr not wanted in xmm (0x20 clear)",
		 {{XmmGpr, 1, 0x25, false, 1}, {XmmFpuReg, 2, 0, false, 0}, {XmmGpr, 3, 0x05, false, 90}, g, g, g, g, g},
		 0,
		 2},
		{"then a temp, at once",
		 {{XmmGpr, 1, 0x25, false, 1},
		  {XmmFpuReg, 2, 0, false, 0},
		  {XmmGpr, 3, 0x25, false, 2},
		  {XmmTemp, 0, 0, false, 900},
		  {XmmVuVf, 4, 0, false, 3},
		  {XmmTemp, 0, 0, false, 1},
		  {XmmGpr, 5, 0x25, false, 0},
		  {XmmGpr, 6, 0x25, true, 0}},
		 0,
		 3},
		{"else the oldest, the first of equal ages",
		 {{XmmGpr, 1, 0x25, false, 7},
		  {XmmFpuReg, 2, 0, false, 5},
		  {XmmVuVf, 3, 0, false, 5},
		  {XmmGpr, 4, 0x25, true, 0},
		  {XmmFpuAcc, 0, 0, false, 0xFFFF},
		  {XmmGpr, 5, 0x25, false, 6},
		  {XmmGpr, 6, 0x25, false, 9},
		  {XmmGpr, 7, 0x25, false, 8}},
		 0,
		 1},
	};
	for (const XmmEvictionCase& c : cases)
	{
		Clear();
		EeInstRecord record;
		eeInstRecordInit(record);
		for (int i = 0; i < 8; ++i)
		{
			const S& s = c.slots[i];
			// A temporary that is meant to occupy its slot therefore needs an age other than 0, or
			// the row would read as free.
			if (s.type == XmmTemp && s.age == 0 && !s.needed && s.use == 0 && s.reg == 0)
				continue; // {} stands for a free slot
			PutXmm(i, s.type, s.reg, SlotModeRead, s.age);
			recSlots.xmmSlots[i].needed = s.needed;
			if (s.type == XmmGpr)
				record.gprUse[s.reg] = s.use;
		}
		recSlots.record = &record;
		recSlots.xmmRoundRobin = static_cast<u8>(c.roundRobin);
		// Asked before the allocation, which may empty a slot and so change the answer.
		const bool available = xmmSlotAvailable();
		int got = -2;
		EmitterTest::Emit([&] { got = _getFreeXMMreg(); });
		EXPECT_EQ(got, c.expected) << c.name;
		EXPECT_TRUE(available) << c.name;
	}
}

TEST_F(SlotsTest, EveryXmmSlotNeededIsAnErrorOncePerRequest)
{
	// Needed slots are out of reach for every eviction rule. The availability query then answers
	// false without printing, while each failed request prints its own line, hence two lines for
	// two requests.
	FillXmm();
	for (XmmSlot& s : recSlots.xmmSlots)
		s.needed = 1;
	ConsoleCapture capture;
	EXPECT_FALSE(xmmSlotAvailable());
	EXPECT_EQ(_getFreeXMMreg(), -1);
	EXPECT_EQ(_getFreeXMMreg(), -1);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>(2, "*Tavri*: XMM Reg Allocation Error in "
																	"_getFreeXMMreg()!")));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"*Tavri*: XMM Reg Allocation Error in _getFreeXMMreg()!"),
			  static_cast<int>(ConsoleColor::BoldRed));

	// An op's own allocation cannot fail in a real block: it is an internal error.
	EXPECT_THROW(EmitterTest::Emit([] { xmmGprSlotAlloc(3, SlotModeRead); }), Exception::RuntimeError);
	EXPECT_THROW(EmitterTest::Emit([] { xmmSlotAllocTemp(-1, XmmDomainFloat); }), Exception::RuntimeError);
	EXPECT_THROW(EmitterTest::Emit([] { xmmFprSlotAlloc(-1, 3, SlotModeRead); }), Exception::RuntimeError);
}

TEST_F(SlotsTest, XmmAvailabilityMatchesTheEvictionRules)
{
	struct Case
	{
		const char* name;
		u8 use;
		bool needed;
		XmmSlotType type;
		bool available;
	};
	// Bits 0x01 and 0x04 make a GPR live and 0x40 marks it as used. An unneeded GPR counts as
	// available when it is dead or not used. An FPU register does not count, though _getFreeXMMreg
	// would evict one, so false does not mean that a request must fail.
	const Case cases[] = {
		{"live, not used: given up", 0x05, false, XmmGpr, true},
		{"live and used", 0x45, false, XmmGpr, false},
		{"dead and used", 0x40, false, XmmGpr, true},
		{"needed", 0x00, true, XmmGpr, false},
		{"not a gpr", 0x00, false, XmmFpuReg, false},
	};
	for (const Case& c : cases)
	{
		Clear();
		EeInstRecord record;
		eeInstRecordInit(record);
		for (int i = 0; i < 8; ++i)
		{
			// All slots start as needed copies of GPR 1, so the answer depends on slot 4 alone,
			// which is replaced below.
			PutXmm(i, XmmGpr, 1, SlotModeRead, 0);
			recSlots.xmmSlots[i].needed = 1;
		}
		PutXmm(4, c.type, 9, SlotModeRead, 0);
		recSlots.xmmSlots[4].needed = c.needed;
		record.gprUse[1] = 0x45;
		record.gprUse[9] = c.use;
		recSlots.record = &record;
		EXPECT_EQ(xmmSlotAvailable(), c.available) << c.name;
	}
}

TEST_F(SlotsTest, MmxEvictionOrder)
{
	struct Case
	{
		const char* name;
		// The value -2 leaves the slot free; anything else is the id planted in it.
		s32 ids[8];
		u8 uses[8]; // use byte of each slot's GPR
		u16 ages[8];
		// Bit i marks slot i as needed: 0xF0 protects slots 4 to 7 and leaves the choice to the
		// first four.
		u8 neededMask;
		int expected;
	};
	// The first row leaves every use byte at 0, so all its GPRs are dead, and the free slot still
	// wins. In the temporary row slot 2 of age 9 beats slot 3 of age 0, and in the oldest row
	// slots 1 and 3 tie at age 3 and the lower number is taken.
	const Case cases[] = {
		{"a free slot", {1, 2, -2, 4, 5, 6, 7, 8}, {}, {}, 0, 2},
		{"a gpr that is not live (0x01 clear)",
		 {MmxFpr, 1, 2, 3, 4, 5, 6, 7},
		 {0, 0x41, 0x41, 0x40, 0x41, 0x41, 0x41, 0x41},
		 {},
		 0,
		 3},
		{"a gpr not used (0x40 clear)",
		 {MmxFpr, 1, 2, 3, 4, 5, 6, 7},
		 {0, 0x41, 0x41, 0x41, 0x01, 0x41, 0x41, 0x41},
		 {},
		 0,
		 4},
		{"then any unneeded gpr id below 34",
		 {MmxFpr, MmxGprLo, 2, 3, 4, 5, 6, 7},
		 {0, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41},
		 {},
		 0x01,
		 1},
		{"then a temp at once",
		 {MmxFpr, MmxFpr + 1, MmxTemp, MmxFpuAcc, 4, 5, 6, 7},
		 {0, 0, 0, 0, 0x41, 0x41, 0x41, 0x41},
		 {5, 1, 9, 0, 0, 0, 0, 0},
		 0xF0,
		 2},
		{"else the oldest",
		 {MmxFpr, MmxFpr + 1, MmxFpr + 2, MmxFpuAcc, 4, 5, 6, 7},
		 {0, 0, 0, 0, 0x41, 0x41, 0x41, 0x41},
		 {5, 3, 9, 3, 0, 0, 0, 0},
		 0xF0,
		 1},
		{"none", {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, 0xFF, -1},
	};
	for (const Case& c : cases)
	{
		Clear();
		EeInstRecord record;
		eeInstRecordInit(record);
		for (int i = 0; i < 8; ++i)
		{
			if (c.ids[i] == -2)
				continue;
			PutMmx(i, c.ids[i], SlotModeRead, c.ages[i]);
			recSlots.mmxSlots[i].needed = (c.neededMask >> i) & 1;
			if (mmxIsGprId(c.ids[i]))
				record.gprUse[c.ids[i]] = c.uses[i];
		}
		recSlots.record = &record;
		int got = -2;
		const EmitterTest::Bytes bytes = EmitterTest::Emit([&] { got = mmxSlotGetFree(); });
		EXPECT_EQ(got, c.expected) << c.name;
		EXPECT_TRUE(bytes.empty()) << c.name; // clean slots need no write-back
	}
}

TEST_F(SlotsTest, X86ChoiceNeverGivesEaxEspOrEbpAndEightBitRequestsGetEcxEdxEbx)
{
	// In 32-bit code ESI and EDI have no byte form, which leaves CL, DL and BL for 8-bit requests.
	// The slots just handed out may not be evicted for the next request, so the fourth gets -1;
	// unlike the XMM allocations, this one reports failure instead of throwing.
	std::vector<int> got;
	for (int i = 0; i < 4; ++i)
		got.push_back(x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite | SlotMode8Bit));
	EXPECT_EQ(got, (std::vector<int>{1, 2, 3, -1}));

	Clear();
	got.clear();
	for (int i = 0; i < 6; ++i)
		got.push_back(x86SlotAlloc(-1, X86Temp, 0, SlotModeWrite));
	EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 6, 7, -1}));

	// Everything taken but not needed: a temp at once, else the oldest from ECX up.
	struct Case
	{
		// Indexed by register number; entries 0, 4 and 5 are padding, since the loop below never
		// plants those registers.
		u8 types[8];
		u16 ages[8];
		u8 mode;
		int expected;
	};
	// In the first row ESI has the lowest age, 3, and is chosen. The second row asks for 8 bits,
	// which rules ESI out and leaves EDX with age 4. In the third ESI is a temporary and goes at
	// once despite EDI's age of 1, and in the fourth ECX and EDX tie at 5 and ECX comes first.
	const Case cases[] = {
		{{0, 1, 1, 1, 0, 0, 1, 1}, {0, 5, 4, 6, 0, 0, 3, 9}, 0, 6},
		{{0, 1, 1, 1, 0, 0, 1, 1}, {0, 5, 4, 6, 0, 0, 3, 9}, SlotMode8Bit, 2},
		{{0, 1, 1, 1, 0, 0, 0, 1}, {0, 5, 4, 6, 0, 0, 9, 1}, 0, 6},
		{{0, 1, 1, 1, 0, 0, 1, 1}, {0, 5, 5, 6, 0, 0, 7, 9}, 0, 1},
	};
	for (const Case& c : cases)
	{
		Clear();
		for (int i : {1, 2, 3, 6, 7})
			PutX86(i, c.types[i], i, SlotModeRead, c.ages[i]);
		int slot = -2;
		EmitterTest::Emit([&] { slot = x86SlotGetFree(c.mode); });
		EXPECT_EQ(slot, c.expected) << int(c.mode) << " " << c.ages[6];
	}

	// An 8-bit request moves a value out of ESI or EDI.
	Clear();
	PutX86(6, X86EeGpr, 9, SlotModeRead | SlotModeWrite, 0);
	int slot = -1;
	const EmitterTest::Bytes bytes =
		EmitterTest::Emit([&] { slot = x86SlotAlloc(-1, X86EeGpr, 9, SlotModeRead | SlotMode8Bit); });
	EXPECT_EQ(slot, 1);
	EXPECT_EQ(EmitterTest::Hex(bytes), "89 f1"); // mov ecx, esi
	EXPECT_EQ(recSlots.x86Slots[6].inuse, 0);
	// The request was only for reading, but the value came over from ESI unsaved, so the write
	// mark must come with it or the register would never be stored.
	EXPECT_EQ(recSlots.x86Slots[1].mode, SlotModeRead | SlotModeWrite);
}

// --------------------------------------------------------------------------------------
//  The seams of the emitter and the memory-access code
// --------------------------------------------------------------------------------------
TEST_F(SlotsTest, ScopedTempXmmBorrowsFromThisAllocator)
{
	recSlotsInstall();
	// A free register is marked as a temporary and given back.
	PutXmm(0, XmmGpr, 3, SlotModeRead, 0);
	// The search starts at slot 0, which GPR 3 occupies, so the scope must get register 1.
	recSlots.xmmRoundRobin = 0;
	const EmitterTest::Bytes bytes = EmitterTest::Emit(
		[]
		{
			// The checks sit inside the lambda because the destructor gives the slot back as soon
			// as the scope ends.
			ScopedTempXmm temp;
			EXPECT_TRUE(temp.FromAllocator());
			EXPECT_EQ(temp.Id, 1);
			EXPECT_EQ(recSlots.xmmSlots[1].inuse, 1);
			EXPECT_EQ(recSlots.xmmSlots[1].type, XmmTemp);
			EXPECT_EQ(recSlots.xmmSlots[1].needed, 1);
		});
	EXPECT_TRUE(bytes.empty());
	EXPECT_EQ(recSlots.xmmSlots[1].inuse, 0);
	EXPECT_EQ(recSlots.xmmSlots[0].inuse, 1);

	// With every register needed, xmm0 is saved and restored around the scope.
	FillXmm();
	for (XmmSlot& s : recSlots.xmmSlots)
		s.needed = 1;
	alignas(16) static u32 a[4] = {1, 2, 3, 4};
	alignas(16) static u32 b[4] = {10, 20, 30, 40};
	alignas(16) static u32 used[4], xmm0After[4];
	EmitterTest::ExecPage page;
	u8* entry = page.Reset();
	EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[a]);
	{
		// The constructor and destructor emit the save and the restore, so the braces decide where
		// these land in the generated code. The store to xmm0After has to be emitted after the
		// closing brace to see the restored value.
		ScopedTempXmm temp;
		EXPECT_FALSE(temp.FromAllocator());
		EmitMovapsLoad(Simd::MOVAPS, temp, ptr128[b]);
		EmitMovapsStore(Simd::MOVAPS, ptr128[used], temp);
	}
	EmitMovapsStore(Simd::MOVAPS, ptr128[xmm0After], xmm0);
	EmitRet();
	page.As<void (*)()>(entry)();
	EXPECT_EQ(std::memcmp(used, b, 16), 0);
	EXPECT_EQ(std::memcmp(xmm0After, a, 16), 0);
}

TEST_F(SlotsTest, TheMemoryAccessCodeCopiesAndFlushesThroughThisAllocator)
{
	recSlotsInstall();
	// A 64-bit copy takes a free XMM register, else a free MMX one, else goes through EAX.
	struct Case
	{
		bool xmmFree;
		bool mmxFree;
		const char* hex; // copy from [ecx] to [edx]
	};
	// The first row is a movq load and store through xmm0, the second the same through mm0. The
	// third moves two 32-bit halves through EAX, at offsets 0 and 4.
	const Case cases[] = {
		{true, true, "f3 0f 7e 01 66 0f d6 02"},
		{false, true, "0f 6f 01 0f 7f 02"},
		{false, false, "8b 01 89 02 8b 41 04 89 42 04"},
	};
	for (const Case& c : cases)
	{
		Clear();
		if (!c.xmmFree)
		{
			FillXmm();
			for (XmmSlot& s : recSlots.xmmSlots)
				s.needed = 1;
		}
		if (!c.mmxFree)
			for (int i = 0; i < 8; ++i)
			{
				PutMmx(i, MmxFpr + i, SlotModeRead, 0);
				recSlots.mmxSlots[i].needed = 1;
			}
		ConsoleCapture capture;
		EXPECT_EQ(EmitterTest::Hex(EmitterTest::Emit([] { recCopy64(ptr64[ecx], ptr64[edx]); })), c.hex);
	}

	// A memory handler's call flush (0x54): EAX, ECX and EDX, the XMM and MMX slots go home; constants stay.
	Clear();
	eeRecPcStored = eeRecCodeStored = 0;
	PutXmm(4, XmmGpr, 8, SlotModeRead | SlotModeWrite, 0);
	PutMmx(2, 9, SlotModeRead | SlotModeWrite, 0);
	PutX86(1, X86EeGpr, 10, SlotModeRead | SlotModeWrite, 0);
	PutX86(6, X86JumpTarget, 0, SlotModeWrite, 0);
	eeConstSet(11, 5);
	// Raised so that the flush has to end with emms, the 0f 77 below. It must come after the store
	// of mm2, because another MMX instruction would put the x87 state back into MMX use.
	recSlots.mmxUsed = 1;
	const EmitterTest::Bytes bytes = EmitterTest::Emit([] { recFlushForCall(0x54); });
	EXPECT_EQ(EmitterTest::Hex(bytes),
			  "89 0d " + A(Gpr(10)) + " 0f 29 25 " + A(Gpr(8)) + " 0f 7f 15 " + A(Gpr(9)) + " 0f 77");
	EXPECT_EQ(recSlots.x86Slots[1].inuse, 0);
	EXPECT_EQ(recSlots.x86Slots[6].inuse, 1); // ESI is callee-saved
	EXPECT_EQ(recSlots.xmmSlots[4].inuse, 0);
	EXPECT_EQ(recSlots.mmxSlots[2].inuse, 0);
	EXPECT_EQ(recSlots.mmxUsed, 0);
	EXPECT_TRUE(eeConstIs(11));
	// The constant is still known to the compiler but has not been written to memory, so a later
	// load of GPR 11 still has to store it.
	EXPECT_FALSE((eeConstFlushed >> 11) & 1);
}

} // namespace
