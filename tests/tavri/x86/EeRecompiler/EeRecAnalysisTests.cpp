/*
 * Checks the per-instruction use records of the recompiler and the helpers that move guest
 * registers between constants, host register slots and memory. Most tests are tables: a setup puts
 * the global compile state into a known form, one helper emits code, and the bytes and their
 * disassembly are compared. Because that state is shared, a setup that does not clear it builds on
 * the row before, and checks after a table see what its last row left.
 */
#include "CodeCheck.h"
#include "SlotTestSupport.h"

#include <cstring>

#include "EE/R5900.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

using namespace x86Emitter;
using CodeCheck::A;
using CodeCheck::Ds;

namespace
{
// The home address of a register's low 32 bits in cpuRegs; Hi gives the next 32. The expected
// bytes embed these addresses, so they are built at run time.
void* Lo(int r)
{
	return &cpuRegs.gpr[r].UL[0];
}
void* Hi(int r)
{
	return &cpuRegs.gpr[r].UL[1];
}

class AnalysisTest : public ::testing::Test
{
protected:
	void SetUp() override { Clear(); }
	void TearDown() override { Clear(); }
	static void Clear() { SlotTest::ClearCompileState(); }
	// Registers made constant, not yet stored.
	static void Constants(std::initializer_list<std::pair<u32, u64>> values)
	{
		Clear();
		for (const auto& [reg, value] : values)
			eeConstSet(reg, value);
	}
};

TEST_F(AnalysisTest, RecordsAreTheBlockEndRecordAndListNothing)
{
	EeInstRecord record;
	// Filled with a nonzero pattern so that a field the initialiser forgets shows up instead of
	// passing as zero.
	std::memset(&record, 0xA5, sizeof(record));
	eeInstRecordInit(record);
	for (u8 use : record.gprUse)
		EXPECT_EQ(use, 0x05);
	for (u8 use : record.fprUse)
		EXPECT_EQ(use, 0x01);
	EXPECT_EQ(record.instFlags, 0);
	for (u8 k : record.writeKinds)
		EXPECT_EQ(k, 0);
	for (u8 k : record.readKinds)
		EXPECT_EQ(k, 0);

	EeInstRecord records[4];
	for (EeInstRecord& r : records)
		eeInstRecordInit(r);
	EXPECT_EQ(eeInstFindNextWrite(5, records, 4, EeUseKindGpr), 0);

	// The liveness queries take only a register number and go by the record this pointer selects.
	eeRecCurrentRecord = &records[0];
	EXPECT_TRUE(eeGprLive(5));
	EXPECT_TRUE(eeGprLive0(33));
	EXPECT_TRUE(eeGprLiveHi(32));
	EXPECT_TRUE(eeFprLive0(32));
	EXPECT_FALSE(eeFprLastUse(3));

	// The lists, filled by hand: the distance counts from 1, and a full list takes nothing more.
	EXPECT_EQ(eeInstRecordAddUse(records[2], 5, true), 0);
	// The result is the list position taken, or -1 once the three places are used.
	EXPECT_EQ(eeInstRecordAddUse(records[2], 6, true), 1);
	EXPECT_EQ(eeInstRecordAddUse(records[2], 7, true), 2);
	EXPECT_EQ(eeInstRecordAddUse(records[2], 8, true), -1);
	EXPECT_EQ(eeInstRecordAddUse(records[1], 5, false), 0);
	// records[1] only reads register 5, so the search goes on to the write in records[2], at
	// distance 2 + 1 = 3. The next call covers just two records and finds nothing, which is 0;
	// starting at records + 1 brings the write of 7 to distance 2.
	EXPECT_EQ(eeInstFindNextWrite(5, records, 4, EeUseKindGpr), 3);
	EXPECT_EQ(eeInstFindNextWrite(5, records, 2, EeUseKindGpr), 0);
	EXPECT_EQ(eeInstFindNextWrite(7, records + 1, 3, EeUseKindGpr), 2);
	EXPECT_EQ(eeInstFindNextWrite(5, records, 4, 3), 0);
}

TEST_F(AnalysisTest, FlushAllStoresZeroAndAllOnesWordsFromEax)
{
	// Zeros have to be stored before the all-ones words, because NOT turns the cleared EAX into
	// all ones and the zero is gone. Other words follow as immediates.
	std::vector<CodeCheck::Case> cases = {
		{"zeros: one XOR, one MOV per word",
		 [] {
			 Constants({{1, 0}, {2, 0}});
		 },
		 [] { eeConstFlushAll(); }, "31 c0 a3 " + A(Lo(1)) + " a3 " + A(Hi(1)) + " a3 " + A(Lo(2)) + " a3 " + A(Hi(2)),
		 "xor eax,eax; mov " + Ds(Lo(1)) + ",eax; mov " + Ds(Hi(1)) + ",eax; mov " + Ds(Lo(2)) + ",eax; mov " +
			 Ds(Hi(2)) + ",eax"},
		{"a lone all-ones word is an immediate",
		 [] {
			 Constants({{3, 0x12345678FFFFFFFFull}});
		 },
		 [] { eeConstFlushAll(); }, "c7 05 " + A(Lo(3)) + " ff ff ff ff c7 05 " + A(Hi(3)) + " 78 56 34 12",
		 "mov DWORD PTR " + Ds(Lo(3)) + ",0xffffffff; mov DWORD PTR " + Ds(Hi(3)) + ",0x12345678"},
		{"two all-ones words",
		 [] {
			 Constants({{4, ~0ull}});
		 },
		 [] { eeConstFlushAll(); }, "31 c0 f7 d0 a3 " + A(Lo(4)) + " a3 " + A(Hi(4)),
		 "xor eax,eax; not eax; mov " + Ds(Lo(4)) + ",eax; mov " + Ds(Hi(4)) + ",eax"},
		{"mixed: zeros, then all ones from the cleared EAX, then immediates",
		 [] {
			 // The low word of 5 is zero and the high word of 6 all ones, so even a single
			 // all-ones word goes through EAX here, as it is already cleared. The remaining words
			 // follow in register order: 1, 7, 3, 2.
			 Constants({{5, 0x0000000100000000ull}, {6, 0xFFFFFFFF00000007ull}, {9, 0x0000000200000003ull}});
		 },
		 [] { eeConstFlushAll(); },
		 "31 c0 a3 " + A(Lo(5)) + " f7 d0 a3 " + A(Hi(6)) + " c7 05 " + A(Hi(5)) + " 01 00 00 00 c7 05 " + A(Lo(6)) +
			 " 07 00 00 00 c7 05 " + A(Lo(9)) + " 03 00 00 00 c7 05 " + A(Hi(9)) + " 02 00 00 00",
		 "xor eax,eax; mov " + Ds(Lo(5)) + ",eax; not eax; mov " + Ds(Hi(6)) + ",eax; mov DWORD PTR " + Ds(Hi(5)) +
			 ",0x1; mov DWORD PTR " + Ds(Lo(6)) + ",0x7; mov DWORD PTR " + Ds(Lo(9)) + ",0x3; mov DWORD PTR " +
			 Ds(Hi(9)) + ",0x2"},
		{"stored ones are skipped",
		 [] {
			 Constants({{7, 5}, {8, 0x0000000300000006ull}});
		 },
		 []
		 {
			 eeConstFlush(7);
			 // The flush of register 7 emits two MOVs of 10 bytes each (2 opcode bytes, 4 of
			 // address, 4 of immediate). Moving back by 20 drops them from the checked code, while
			 // the mark that 7 is stored remains.
			 EmitPtr = EmitPtr - 20; // only what FlushAll adds is checked
			 eeConstFlushAll();
		 },
		 "c7 05 " + A(Lo(8)) + " 06 00 00 00 c7 05 " + A(Hi(8)) + " 03 00 00 00",
		 "mov DWORD PTR " + Ds(Lo(8)) + ",0x6; mov DWORD PTR " + Ds(Hi(8)) + ",0x3"},
		{"nothing pending", Clear, [] { eeConstFlushAll(); }, "", ""},
	};
	CodeCheck::Expect(cases);

	// Every register handled is marked stored, and r0 never is stored.
	Constants({{1, 0}, {31, ~0ull}});
	EmitterTest::Emit([] { eeConstFlushAll(); });
	EXPECT_EQ(eeConstFlushed, eeConstMask);
	EXPECT_EQ(eeConstMask, (1u << 0) | (1u << 1) | (1u << 31));
}

TEST_F(AnalysisTest, AConstantIsStoredOncePerBlock)
{
	std::vector<CodeCheck::Case> cases = {
		{"flush of a stored constant",
		 []
		 {
			 Constants({{4, 9}});
			 eeConstFlush(4);
		 },
		 [] { eeConstFlush(4); }, "", ""},
		{"flush of r0", Clear, [] { eeRecFlushGpr(0); }, "", ""},
		{"flush of a register above 31", Clear, [] { eeConstFlush(32); }, "", ""},
		{"read, then the block-end flush",
		 [] {
			 Constants({{4, 9}});
		 },
		 []
		 {
			 // Reading the constant into a host register also stores it home and marks it stored,
			 // so the block-end flush after it adds no code.
			 x86SlotAlloc(-1, X86EeGpr, 4, SlotModeRead);
			 eeConstFlushAll();
		 },
		 "c7 05 " + A(Lo(4)) + " 09 00 00 00 c7 05 " + A(Hi(4)) + " 00 00 00 00 b9 09 00 00 00",
		 "mov DWORD PTR " + Ds(Lo(4)) + ",0x9; mov DWORD PTR " + Ds(Hi(4)) + ",0x0; mov ecx,0x9"},
		{"flush of a cached register writes back and keeps it",
		 []
		 {
			 Clear();
			 xmmGprSlotAlloc(6, SlotModeWrite);
		 },
		 [] { eeRecFlushGpr(6); }, "0f 29 05 " + A(Lo(6)), "movaps XMMWORD PTR " + Ds(Lo(6)) + ",xmm0"},
	};
	CodeCheck::Expect(cases);
	// This looks at the state after the last row, so the cached-register row must stay last. The
	// slot is still in use but back in read mode: its value matches memory and needs no second
	// write.
	EXPECT_EQ(recSlots.xmmSlots[0].inuse, 1);
	EXPECT_EQ(recSlots.xmmSlots[0].mode, SlotModeRead);
}

TEST_F(AnalysisTest, DeletingAGprStoresItsConstantOnlyWhenAskedTo)
{
	std::vector<CodeCheck::Case> cases = {
		{"flush: the constant is stored",
		 [] {
			 Constants({{3, 0x100}});
		 },
		 [] { eeRecDeleteGpr(true, 3); }, "c7 05 " + A(Lo(3)) + " 00 01 00 00 c7 05 " + A(Hi(3)) + " 00 00 00 00",
		 "mov DWORD PTR " + Ds(Lo(3)) + ",0x100; mov DWORD PTR " + Ds(Hi(3)) + ",0x0"},
		{"no flush: dropped",
		 [] {
			 Constants({{3, 0x100}});
		 },
		 [] { eeRecDeleteGpr(false, 3); }, "", ""},
		{"no flush: a dirty XMM copy still goes home",
		 []
		 {
			 // The flush argument governs the constant only. A dirty XMM copy may be the sole
			 // holder of the register's value, so it is written back even with false.
			 Clear();
			 xmmGprSlotAlloc(3, SlotModeWrite);
		 },
		 [] { eeRecDeleteGpr(false, 3); }, "0f 29 05 " + A(Lo(3)), "movaps XMMWORD PTR " + Ds(Lo(3)) + ",xmm0"},
	};
	CodeCheck::Expect(cases);
	EXPECT_FALSE(eeConstIs(3));
	EXPECT_EQ(xmmSlotOf(3, XmmGpr), -1);
}

TEST_F(AnalysisTest, LowWordMovesTakeTheNewestCopy)
{
	// The second argument of the load is the host register number: 2 is EDX, 3 is EBX. The "dirty
	// xmm" setup does not clear, so it starts from what the constant row left, and the newer XMM
	// copy has to win. Memory to memory goes through EAX, which loses its value; the
	// sign-extending store overwrites EDX through CDQ, and its last argument leaves out the low
	// word.
	std::vector<CodeCheck::Case> cases = {
		{"r0", Clear, [] { eeRecLoadGprToX86(0, 2); }, "31 d2", "xor edx,edx"},
		{"constant",
		 [] {
			 Constants({{5, 0x1234}});
		 },
		 [] { eeRecLoadGprToX86(5, 2); }, "ba 34 12 00 00", "mov edx,0x1234"},
		{"dirty xmm", [] { xmmGprSlotAlloc(5, SlotModeWrite); }, [] { eeRecLoadGprToX86(5, 3); }, "66 0f 7e c3",
		 "movd ebx,xmm0"},
		{"memory", Clear, [] { eeRecLoadGprToX86(5, 3); }, "8b 1d " + A(Lo(5)), "mov ebx,DWORD PTR " + Ds(Lo(5))},
		{"store a constant",
		 [] {
			 Constants({{5, 0x1234}});
		 },
		 [] { eeRecStoreGprTo(5, ptr32[&cpuRegs.pc]); }, "c7 05 " + A(&cpuRegs.pc) + " 34 12 00 00",
		 "mov DWORD PTR " + Ds(&cpuRegs.pc) + ",0x1234"},
		{"store from xmm",
		 []
		 {
			 Clear();
			 xmmGprSlotAlloc(5, SlotModeRead);
		 },
		 [] { eeRecStoreGprTo(5, ptr32[&cpuRegs.pc]); }, "66 0f 7e 05 " + A(&cpuRegs.pc),
		 "movd DWORD PTR " + Ds(&cpuRegs.pc) + ",xmm0"},
		{"store from mmx",
		 []
		 {
			 Clear();
			 mmxSlotAlloc(5, SlotModeRead);
		 },
		 [] { eeRecStoreGprTo(5, ptr32[&cpuRegs.pc]); }, "0f 7e 05 " + A(&cpuRegs.pc),
		 "movd DWORD PTR " + Ds(&cpuRegs.pc) + ",mm0"},
		{"store from memory", Clear, [] { eeRecStoreGprTo(5, ptr32[&cpuRegs.pc]); },
		 "a1 " + A(Lo(5)) + " a3 " + A(&cpuRegs.pc), "mov eax," + Ds(Lo(5)) + "; mov " + Ds(&cpuRegs.pc) + ",eax"},
		{"sign-extended EAX", Clear, [] { eeRecStoreEaxSignExtended(7, false); },
		 "99 a3 " + A(Lo(7)) + " 89 15 " + A(Hi(7)),
		 "cdq; mov " + Ds(Lo(7)) + ",eax; mov DWORD PTR " + Ds(Hi(7)) + ",edx"},
		{"sign-extended EAX, high word only", Clear, [] { eeRecStoreEaxSignExtended(7, true); }, "99 89 15 " + A(Hi(7)),
		 "cdq; mov DWORD PTR " + Ds(Hi(7)) + ",edx"},
	};
	CodeCheck::Expect(cases);
}

} // namespace
