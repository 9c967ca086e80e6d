// The IOP recompiler against the IOP interpreter, and its own mechanics: lookup, reset, slices, the block
// compiler's limits, the analysis, the constant templates and invalidation.

#include "IopDiffKit.h"

#include "DiffKit.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "IOP/IopHle.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "x86/EeRecAnalysis.h"
#include "x86/IopRecompiler.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"
#include "EmitterTestSupport.h"

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"
#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace IopDiffKit;

namespace
{
std::string Program(const std::string& body)
{
	return ".set noreorder\n.set noat\n.set nomacro\n.text\n" + body + "\ns: j s\nnop\n";
}

std::vector<uint8_t> Build(const std::string& body)
{
	std::vector<uint8_t> binary;
	std::string error;
	EXPECT_TRUE(IopDiffKit::Assemble(Program(body), binary, error)) << error;
	return binary;
}

class IopRecTest : public ::testing::Test
{
protected:
	void SetUp() override { m_config = EmuConfig; }
	void TearDown() override
	{
		EmuConfig = m_config;
		DevelLogEnabled = false;
		iopActiveProvider = nullptr;
	}
	// Runs the body on both engines and expects them to agree; returns the recompiler's result.
	Snapshot Agree(const std::string& body, uint32_t seed = 1)
	{
		const std::vector<uint8_t> binary = Build(body);
		const Snapshot interpreter = IopDiffKit::Run(Engine::Interpreter, binary, seed);
		const Snapshot recompiler = IopDiffKit::Run(Engine::Recompiler, binary, seed);
		EXPECT_TRUE(interpreter.reachedSentinel) << body;
		EXPECT_EQ(Compare(interpreter, recompiler), "") << body;
		return recompiler;
	}

private:
	EmuSettings m_config;
};

// ---- against the interpreter ------------------------------------------------------------------------------
TEST_F(IopRecTest, RandomStreamsEqualTheInterpreter)
{
	const char* const classes[] = {
		"alu", "shift", "muldiv", "branch alu shift", "mem alu", "alu shift muldiv branch mem"};
	for (const char* c : classes)
		for (uint32_t seed = 1; seed <= 6; ++seed)
		{
			const std::string source = Generate(seed, 120, c);
			EXPECT_EQ(DiffSource(source, seed), "") << c << " seed " << seed << "\n" << source;
		}
}

TEST_F(IopRecTest, ConstantAndRunTimeFormsAgree)
{
	// Each line once with its sources constant (set just before) and once with them loaded from memory.
	const char* const bodies[] = {
		"addiu $4, $0, 0x7fff\naddiu $4, $4, 1\n",
		"lui $5, 0x7fff\nori $5, $5, 0xffff\naddi $6, $5, 1\n",
		"addiu $5, $0, -1\nsltiu $6, $5, -1\nsltiu $7, $0, -1\nslti $8, $5, 0\n",
		"ori $5, $6, 0\nori $7, $7, 0\nxor $8, $8, $9\nnor $10, $10, $0\n",
		"addiu $5, $0, 33\nsrav $6, $7, $5\naddiu $8, $0, 32\nsllv $9, $10, $8\n",
		"addiu $5, $0, 7\naddiu $6, $0, 2\ndivu $0, $5, $6\nmfhi $7\nmflo $8\n",
		"addiu $5, $0, -7\naddiu $6, $0, 2\ndiv $0, $5, $6\nmfhi $7\nmflo $8\n",
		"div $0, $5, $0\nmfhi $7\nmflo $8\n",
		"divu $0, $0, $0\nmfhi $7\nmflo $8\naddiu $5, $0, 5\ndivu $0, $0, $5\nmfhi $9\nmflo $10\n",
		"lui $5, 0x8000\naddiu $6, $0, -1\ndiv $0, $5, $6\nmfhi $7\nmflo $8\n",
		"lui $5, 0x8000\nlui $6, 0xffff\nori $6, $6, 0xffff\nsw $5, 0($28)\nsw $6, 4($28)\nlw $9, 0($28)\n"
		"lw $10, 4($28)\ndiv $0, $9, $10\nmfhi $7\nmflo $8\ndiv $0, $5, $10\nmfhi $11\nmflo $12\ndiv $0, $9, $6\n"
		"mfhi $13\nmflo $14\n",
		"addiu $5, $0, 9\nmult $5, $5\nmtlo $5\nmfhi $6\nmflo $7\n",
		"lui $5, 0x1234\nori $5, $5, 0x5678\nmthi $5\nmfhi $6\n",
	};
	for (const char* b : bodies)
		Agree(b);
}

TEST_F(IopRecTest, TheOverflowingDivideGivesItsDefinedResultWithoutATrap)
{
	const Snapshot s = Agree("lui $5, 0x8000\naddiu $6, $0, -1\ndiv $0, $5, $6\nmfhi $7\nmflo $8\n"
							 "sw $5, 0($28)\nsw $6, 4($28)\nlw $9, 0($28)\nlw $10, 4($28)\ndiv $0, $9, $10\n"
							 "mfhi $11\nmflo $12\n");
	EXPECT_EQ(s.gpr[7], 0u);
	EXPECT_EQ(s.gpr[8], 0x80000000u);
	EXPECT_EQ(s.gpr[11], 0u);
	EXPECT_EQ(s.gpr[12], 0x80000000u);
}

TEST_F(IopRecTest, BranchesTakeTheInterpretersPaths)
{
	const char* const bodies[] = {
		"beq $0, $0, 1f\naddiu $5, $0, 1\naddiu $6, $0, 1\n1:\n",
		"beq $5, $5, 1f\nnop\naddiu $6, $0, 1\n1:\nbne $5, $5, 2f\nnop\naddiu $7, $0, 2\n2:\n",
		"bne $5, $6, 1f\naddiu $5, $0, 3\naddiu $7, $0, 1\n1:\n",
		"addiu $5, $0, 0\nblez $5, 1f\nnop\naddiu $6, $0, 1\n1:\nbgtz $5, 2f\nnop\naddiu $7, $0, 1\n2:\n",
		// A not-taken linking branch still writes ra, with a known and an unknown rs.
		"addiu $5, $0, -1\nbgezal $5, 1f\nnop\naddiu $6, $0, 1\n1:\nbltzal $7, 2f\nnop\nnop\n2:\n",
		"jal 1f\nnop\nnop\n1:\naddiu $5, $31, 0\n",
		// JALR r31, r31 jumps to the old r31.
		"lui $31, %hi(1f)\naddiu $31, $31, %lo(1f)\n.word 0x03e0f809\nnop\nnop\n1:\naddiu $5, $31, 0\n",
		"lui $4, %hi(1f)\naddiu $4, $4, %lo(1f)\njr $4\naddiu $4, $4, 4\nnop\n1:\nnop\n",
		// A loop: the block before it, the loop body as its own block.
		"addiu $5, $0, 10\naddiu $6, $0, 0\n1:\naddiu $6, $6, 3\naddiu $5, $5, -1\nbgtz $5, 1b\nnop\n",
	};
	for (const char* b : bodies)
		Agree(b);
}

TEST_F(IopRecTest, SyscallAndBreakInDelaySlotsGiveTheBranchsEpc)
{
	const char* const slots[] = {
		"beq $0, $0, 1f\nsyscall\n1:\n",
		"bne $5, $6, 1f\nbreak\n1:\n",
		"j 1f\nsyscall\n1:\n",
		"jal 1f\nsyscall\n1:\n",
		"lui $4, %hi(1f)\naddiu $4, $4, %lo(1f)\njr $4\nsyscall\n1:\n",
		"lui $4, %hi(1f)\naddiu $4, $4, %lo(1f)\njalr $4\nsyscall\n1:\n",
	};
	for (const char* b : slots)
	{
		const Snapshot s = Agree(b);
		EXPECT_EQ(s.pc, 0x80000080u) << b;
		EXPECT_NE(s.cause & 0x80000000u, 0u) << b;
	}
	EXPECT_EQ(Agree("syscall\n").cause & 0x80000000u, 0u);

	// In the slot of a branch not taken the exception still names the branch, as on the R3000A; the
	// interpreter runs that slot as a plain instruction.
	const Snapshot notTaken = IopDiffKit::Run(Engine::Recompiler, Build("beq $5, $6, 1f\nsyscall\n1:\n"), 1);
	EXPECT_EQ(notTaken.pc, 0x80000080u);
	EXPECT_EQ(notTaken.epc, ProgramBase);
	EXPECT_NE(notTaken.cause & 0x80000000u, 0u);
}

TEST_F(IopRecTest, StoresOverCompiledCodeRunTheNewCode)
{
	// The loop runs its body once, patches the body's ADDIU into one that adds 100, and runs it again.
	const Snapshot s = Agree("addiu $5, $0, 0\naddiu $6, $0, 2\n"
							 "lui $7, %hi(2f)\naddiu $7, $7, %lo(2f)\nlui $8, 0x24a5\nori $8, $8, 100\n"
							 "1:\n2: addiu $5, $5, 1\naddiu $6, $6, -1\nsw $8, 0($7)\nbgtz $6, 1b\nnop\n");
	EXPECT_EQ(s.gpr[5], 101u);
}

TEST_F(IopRecTest, WritesThroughARamMirrorDropCodeCompiledAtAnotherAlias)
{
	// The code runs at kseg0; the patch is written through the second RAM mirror (0x00200000 up).
	const Snapshot s = Agree("addiu $5, $0, 0\naddiu $6, $0, 2\n"
							 "lui $7, %hi(2f)\naddiu $7, $7, %lo(2f)\nlui $9, 0x20\naddu $7, $7, $9\n"
							 "lui $8, 0x24a5\nori $8, $8, 100\n"
							 "1:\n2: addiu $5, $5, 1\naddiu $6, $6, -1\nsw $8, 0($7)\nbgtz $6, 1b\nnop\n");
	EXPECT_EQ(s.gpr[5], 101u);
}

TEST_F(IopRecTest, EeStoresThroughTheIopRamWindowDropCompiledIopCode)
{
	// The IOP runs "addiu $5, $0, 1" once compiled; the EE then rewrites that word through its window onto IOP
	// RAM (kseg1 0xbc010000 = IOP RAM 0x10000) into "addiu $5, $0, 100", and the IOP runs it again.
	std::vector<uint8_t> ee;
	std::string error;
	ASSERT_TRUE(DiffKit::Assemble(".set noreorder\nlui $8, 0xbc01\nlui $9, 0x2405\nori $9, $9, 100\n"
								  "sw $9, 0($8)\ns: j s\nnop\n",
								  ee, error))
		<< error;
	const std::vector<uint8_t> iop = Build("addiu $5, $0, 1\n");
	for (const DiffKit::Engine eeEngine : {DiffKit::Engine::Interpreter, DiffKit::Engine::Recompiler})
	{
		SCOPED_TRACE(eeEngine == DiffKit::Engine::Interpreter ? "EE interpreter" : "EE recompiler");
		DiffKit::Load(eeEngine, ee, {});
		IopDiffKit::Enter(Engine::Recompiler, iop, 1);
		EXPECT_EQ(IopDiffKit::Resume(Engine::Recompiler).gpr[5], 1u);
		EXPECT_TRUE(iopEeWindowIsProtected(ProgramBase));

		iopActiveProvider = &iopRecompilerProvider;
		const DiffKit::Snapshot afterEe = DiffKit::Resume(eeEngine, {});
		EXPECT_TRUE(afterEe.reachedSentinel) << afterEe.exception;
		uint32_t word;
		std::memcpy(&word, iopMemory->Main + ProgramBase, 4);
		EXPECT_EQ(word, 0x24050064u);
		EXPECT_FALSE(iopEeWindowIsProtected(ProgramBase));

		psxRegs.pc = ProgramBase;
		iopActiveProvider = &iopRecompilerProvider;
		EXPECT_EQ(IopDiffKit::Resume(Engine::Recompiler).gpr[5], 100u);
		EXPECT_TRUE(iopEeWindowIsProtected(ProgramBase)); // compiled again
		eeActiveProvider = nullptr;
	}
}

// ---- mechanics --------------------------------------------------------------------------------------------
TEST_F(IopRecTest, SegmentsAndMirrorsShareSlotsAndKeepTheirPhysicalAddresses)
{
	Load(Engine::Recompiler, Build("nop"), 1);
	struct Case
	{
		u32 address;
		u32 physical;
		u32 slotOffset; // bytes from the slot tables' base
	};
	const Case cases[] = {
		{0x00001234, 0x00001234, 0x1234},   {0x80001234, 0x00001234, 0x1234},   {0xA0001234, 0x00001234, 0x1234},
		{0x00201234, 0x00201234, 0x1234},   {0x80601234, 0x00601234, 0x1234},   {0xBFC00010, 0x1FC00010, 0x200010},
		{0x1FC00010, 0x1FC00010, 0x200010}, {0x1E000000, 0x1E000000, 0x600000}, {0x9E03FFFC, 0x1E03FFFC, 0x63FFFC},
	};
	const uptr base = reinterpret_cast<uptr>(iopRecSlots);
	for (const Case& c : cases)
	{
		EXPECT_EQ(reinterpret_cast<uptr>(iopRecSlotOf(c.address)) - base, c.slotOffset) << std::hex << c.address;
		EXPECT_EQ(iopRecPhysicalOf(c.address), c.physical) << std::hex << c.address;
		EXPECT_TRUE(iopRecPageHasSlots(c.address));
	}
	for (const u32 unmapped : {0x1F800000u, 0x00800000u, 0x1E040000u, 0xC0000000u})
	{
		EXPECT_FALSE(iopRecPageHasSlots(unmapped)) << std::hex << unmapped;
		EXPECT_EQ(*iopRecSlotOf(unmapped), static_cast<u32>(reinterpret_cast<uptr>(iopRecCompileStub)));
	}
}

TEST_F(IopRecTest, ResetFillsEverySlotWithTheCompileStubAtStableEntryPoints)
{
	DevelLogEnabled = true;
	ConsoleCapture capture;
	IopDiffKit::Run(Engine::Recompiler, Build("addiu $5, $0, 1"), 1);
	EXPECT_GT(iopRecBlockMap.Count(), 0u);
	const u8* const dispatch = iopRecDispatch;
	const u8* const stub = iopRecCompileStub;
	iopRecompilerProvider.resetState();
	EXPECT_TRUE(ConsoleCapture::Contains(L"iR3000A Recompiler reset."));
	EXPECT_EQ(iopRecDispatch, dispatch);
	EXPECT_EQ(iopRecCompileStub, stub);
	EXPECT_EQ(iopRecBlockMap.Count(), 0u);
	const u32 expected = static_cast<u32>(reinterpret_cast<uptr>(stub));
	for (u32 i = 0; i < iopRecSlotCount; i += 997)
		ASSERT_EQ(iopRecSlots[i], expected) << i;
	EXPECT_EQ(iopRecSlots[iopRecSlotCount - 1], expected);
}

TEST_F(IopRecTest, ACodeCacheThatCannotBePlacedHalvesItsSize)
{
	// A fresh reserve: the one the kit made is given back first.
	iopRecompilerProvider.releaseResources();
	struct Refuse
	{
		static void* Map(void* addr, size_t len, int prot, int flags)
		{
			if (len == (32u << 20))
			{
				errno = ENOMEM;
				return reinterpret_cast<void*>(-1);
			}
			return HostSys::DefaultMmapCalls().map(addr, len, prot, flags);
		}
	};
	HostSys::MmapCalls calls = HostSys::GetMmapCalls();
	calls.map = &Refuse::Map;
	const HostSys::MmapCalls saved = HostSys::SetMmapCalls(calls);
	iopRecompilerProvider.setCacheReserveMb(32);
	iopRecompilerProvider.reserveResources();
	HostSys::SetMmapCalls(saved);
	EXPECT_EQ(iopRecompilerProvider.getCacheReserveMb(), 16u);
	ASSERT_NE(iopRecCodeReserve, nullptr);
	EXPECT_EQ(iopRecCodeReserve->GetReserveSizeInBytes(), 16u << 20);
	EXPECT_LE(reinterpret_cast<uptr>(iopRecCodeReserve->GetPtrEnd()), iopRecCodeCacheBound);
	// The kit's later runs use this reserve.
	iopRecompilerProvider.setCacheReserveMb(32);
}

TEST_F(IopRecTest, ASliceRunsAtLeastOneBlockAndReturnsWhatIsLeft)
{
	// Six instructions and a jump back: 7 IOP cycles per pass = 56 EE cycles.
	Load(Engine::Recompiler, Build("1: addiu $5, $5, 1\nnop\nnop\nnop\nnop\nj 1b\nnop\n"), 1);
	psxRegs.gpr[5] = 0;
	EXPECT_EQ(iopRecompilerProvider.runSlice(0), -56);
	EXPECT_EQ(psxRegs.gpr[5], 1u);
	EXPECT_EQ(iopRecompilerProvider.runSlice(40), 40 - 56);
	EXPECT_EQ(psxRegs.gpr[5], 2u);
	EXPECT_EQ(iopRecompilerProvider.runSlice(56 * 3), 0);
	EXPECT_EQ(psxRegs.gpr[5], 5u);
}

TEST_F(IopRecTest, AnIdleLoopSkipsToTheNextEventWithWaitLoop)
{
	EmuConfig.Speedhacks.WaitLoop = true;
	Load(Engine::Recompiler, Build("1: nop\nnop\nj 1b\nnop\n"), 1);
	iopNextEventCycle = psxRegs.cycle + 1000000;
	const u32 before = psxRegs.cycle;
	const s32 left = iopRecompilerProvider.runSlice(8000);
	// The slice's 1,000 IOP cycles go at the first exit.
	EXPECT_EQ(psxRegs.cycle - before, 1000u);
	EXPECT_EQ(left, 0);
}

TEST_F(IopRecTest, AnUnmappedPcEndsTheRunWithAnErrorInsteadOfACrash)
{
	Load(Engine::Recompiler, Build("nop"), 1);
	psxRegs.pc = 0x1F000000;
	ConsoleCapture capture;
	EXPECT_THROW(iopRecompilerProvider.runSlice(100), Exception::RuntimeError);
	EXPECT_TRUE(ConsoleCapture::Contains(L"Cannot run code at 0x1F000000"));
	EXPECT_EQ(iopRecExecuting, 0);
	EXPECT_EQ(iopRecCompiling, 0);
}

TEST_F(IopRecTest, ALongStraightRunIsCutIntoBoundedBlocks)
{
	std::string body;
	for (int i = 0; i < 100000; ++i)
		body += (i % 2) ? "addiu $5, $5, 1\n" : "xor $6, $6, $5\n";
	const Snapshot s = Agree(body);
	EXPECT_GE(iopRecBlockMap.Count(), 100000u / iopRecMaxBlockWords);
	for (u32 i = 0; i < iopRecBlockMap.Count(); ++i)
	{
		EXPECT_LE(iopRecBlockMap[i].size, iopRecMaxBlockWords);
		EXPECT_LT(iopRecBlockMap[i].hostSize, iopRecMaxBlockHostBytes + 256);
	}
	(void)s;
}

TEST_F(IopRecTest, AResetAskedForWhileCodeRunsWaitsForTheNextCompile)
{
	Load(Engine::Recompiler, Build("1: addiu $5, $5, 1\nj 1b\nnop\n"), 1);
	iopRecompilerProvider.runSlice(100);
	const u32 blocks = iopRecBlockMap.Count();
	ASSERT_GT(blocks, 0u);
	iopRecExecuting = 1;
	iopRecompilerProvider.resetState();
	iopRecExecuting = 0;
	EXPECT_EQ(iopRecResetPending.load(), 1u);
	EXPECT_EQ(iopRecBlockMap.Count(), blocks) << "nothing is thrown away yet";
	iopRecompilerProvider.runSlice(100);
	EXPECT_EQ(iopRecResetPending.load(), 0u);
}

TEST_F(IopRecTest, UnassignedWordsAreLoggedAndCompileToNothing)
{
	ConsoleCapture capture;
	const Snapshot s = Agree("addiu $5, $0, 3\n.word 0x4a000000\naddiu $5, $5, 1\n");
	EXPECT_TRUE(ConsoleCapture::Contains(L"psxUNK: 4a000000"));
	EXPECT_EQ(s.gpr[5], 4u);
}

TEST_F(IopRecTest, TheAnalysisMarksReadsWritesAndLastUses)
{
	EeInstRecord cur, next;
	const auto analyze = [&](u32 word)
	{
		eeInstRecordInit(next);
		std::memset(next.gprUse, 0, sizeof(next.gprUse));
		cur = next;
		psxRegs.code = word;
		iopRecAnalyzeOp(cur, next);
	};
	analyze(0x00A62821); // addu $5, $5, $6
	EXPECT_EQ(next.writeKinds[0], EeUseKindGpr);
	EXPECT_EQ(next.writeRegs[0], 5);
	EXPECT_EQ(next.writeKinds[1], 0);
	EXPECT_EQ(next.readRegs[0], 5);
	EXPECT_EQ(next.readRegs[1], 6);
	EXPECT_EQ(cur.gprUse[5] & (EeUseLive0 | EeUseUsed), EeUseLive0 | EeUseUsed);
	EXPECT_EQ(cur.gprUse[6] & (EeUseLive0 | EeUseUsed), EeUseLive0 | EeUseUsed);
	EXPECT_NE(next.gprUse[6] & EeUseLastUse, 0);

	analyze(0x00062821); // addu $5, $0, $6: no read of r0 listed
	EXPECT_EQ(next.readRegs[0], 6);
	EXPECT_EQ(next.readKinds[1], 0);
	analyze(0x00062824); // and $5, $0, $6: r0 listed
	EXPECT_EQ(next.readRegs[0], 0);
	EXPECT_EQ(next.readRegs[1], 6);
	analyze(0x00A60018); // mult $5, $6: LO then HI
	EXPECT_EQ(next.writeRegs[0], 33);
	EXPECT_EQ(next.writeRegs[1], 32);
	analyze(0x0000000C); // syscall: everything live
	for (int r = 0; r < 34; ++r)
		EXPECT_NE(cur.gprUse[r] & EeUseLive0, 0) << r;
}

TEST_F(IopRecTest, ConstantsFoldWithoutCodeAndAreStoredOnce)
{
	Load(Engine::Recompiler, Build("nop"), 1);
	alignas(16) static u8 buffer[256];
	std::memset(buffer, 0xCC, sizeof(buffer));
	x86Emitter::EmitPtr = buffer;
	iopConstMask = iopConstFlushedMask = 1;
	iopConstSet(3, 0x1000);
	psxRegs.code = 0x24640004; // addiu $4, $3, 4
	iopRecOpTable[9]();
	EXPECT_EQ(x86Emitter::EmitPtr, buffer) << "the addition is folded";
	EXPECT_TRUE(iopConstIs(4));
	EXPECT_EQ(iopConstValues[4], 0x1004u);
	EXPECT_EQ(iopConstFlushedMask & (1u << 4), 0u);
	psxRegs.code = 0x00221821 & ~0xF800u; // addu $0, $1, $2
	iopRecSpecialTable[33]();
	psxRegs.code = 0; // sll $0, $0, 0
	iopRecSpecialTable[0]();
	EXPECT_EQ(x86Emitter::EmitPtr, buffer) << "writes of r0 emit nothing";
	iopConstFlushAll();
	const ptrdiff_t once = x86Emitter::EmitPtr - buffer;
	EXPECT_GT(once, 0);
	iopConstFlushAll();
	EXPECT_EQ(x86Emitter::EmitPtr - buffer, once) << "stored once";
	x86Emitter::EmitPtr = nullptr;
}
// ---- the BIOS-call hook -----------------------------------------------------------------------------------
// The tests put their own handler behind the HLE lookup (the binary links with --wrap on it).
IrxHleHandler fakeHleHandler = nullptr;
u32 hleIndexAsked = ~0u;
std::string hleLibraryAsked;
uptr hleFrameAlignment = ~uptr(0);

// An import table of a library "fakelib" with one stub for function 5, called from the program's start:
// the stub's own code (the jump and the function behind it) sets r6 = 9.
const char* const ImportStubProgram = "jal 2f\n"
									  "nop\n"
									  "addiu $5, $0, 7\n"
									  "j 9f\n"
									  "nop\n"
									  ".word 0x41e00000, 0, 0\n"
									  ".ascii \"fakelib\\0\"\n"
									  "2: j 3f\n"
									  "addiu $0, $0, 5\n"
									  "3: addiu $6, $0, 9\n"
									  "jr $31\n"
									  "nop\n"
									  "9:\n";

s32 HandledHle()
{
	hleFrameAlignment = reinterpret_cast<uptr>(__builtin_frame_address(0)) & 15;
	psxRegs.pc = psxRegs.gpr[31];
	psxRegs.gpr[2] = 0x1234;
	return 1;
}

s32 DeclinedHle()
{
	return 0;
}

s32 ThrowingHle()
{
	throw Exception::RuntimeError().SetDiagMsg(L"thrown by a host call of IOP code");
}
} // namespace

IrxHleHandler RealIrxHleHandler(const char* library, u32 index) asm("__real__Z13irxHleHandlerPKcj");
IrxHleHandler WrappedIrxHleHandler(const char* library, u32 index) asm("__wrap__Z13irxHleHandlerPKcj");
IrxHleHandler WrappedIrxHleHandler(const char* library, u32 index)
{
	if (!fakeHleHandler)
		return RealIrxHleHandler(library, index);
	hleLibraryAsked.assign(library, strnlen(library, 8));
	hleIndexAsked = index;
	return fakeHleHandler;
}

namespace
{
TEST_F(IopRecTest, AnImportStubCallsTheHostHandlerWhichMayDeclineTheCall)
{
	fakeHleHandler = HandledHle;
	const Snapshot handled = Agree(ImportStubProgram);
	EXPECT_EQ(hleLibraryAsked, "fakelib");
	EXPECT_EQ(hleIndexAsked, 5u);
	EXPECT_EQ(handled.gpr[2], 0x1234u);
	EXPECT_EQ(handled.gpr[5], 7u);
	EXPECT_NE(handled.gpr[6], 9u) << "the handler did the call: the stub's code did not run";
	// Host calls from IOP code run on a 16-byte aligned stack (the frame address after the push of EBP).
	EXPECT_EQ(hleFrameAlignment, 8u);

	fakeHleHandler = DeclinedHle;
	const Snapshot declined = Agree(ImportStubProgram);
	EXPECT_EQ(declined.gpr[6], 9u) << "the stub's own code ran";
	EXPECT_EQ(declined.gpr[5], 7u);
	fakeHleHandler = nullptr;
}

TEST_F(IopRecTest, AnExceptionFromAHostCallOfIopCodeReachesTheCaller)
{
	fakeHleHandler = ThrowingHle;
	Load(Engine::Recompiler, Build(ImportStubProgram), 1);
	EXPECT_THROW(iopRecompilerProvider.runSlice(10000), Exception::RuntimeError);
	EXPECT_EQ(iopRecExecuting, 0);
	fakeHleHandler = nullptr;
	// The engine goes on afterwards.
	Load(Engine::Recompiler, Build("addiu $5, $0, 3"), 1);
	IopDiffKit::Snapshot s = Resume(Engine::Recompiler);
	EXPECT_EQ(s.gpr[5], 3u);
}

TEST_F(IopRecTest, TheDispatcherPageDecodesAsTheEntryPointsItHolds)
{
	Load(Engine::Recompiler, Build("nop"), 1);
	const u8* const page = iopRecDispatcherPage();
	const EmitterTest::Bytes bytes(page, iopRecExit + 5);
	std::map<u32, std::string> at;
	for (const auto& l : EmitterTest::Disassemble(bytes))
	{
		at[l.Offset] = l.Text;
		EXPECT_EQ(l.Text.find("(bad)"), std::string::npos) << l.Offset;
	}
	const auto text = [&](const u8* p) { return at[static_cast<u32>(p - page)]; };
	EXPECT_EQ(text(iopRecDispatch).substr(0, 8), "mov eax,");
	EXPECT_EQ(text(iopRecDispatch + 5), "mov ebx,eax");
	EXPECT_EQ(text(iopRecCompileStub).substr(0, 8), "mov ecx,");
	EXPECT_EQ(text(iopRecInBlockStub).substr(0, 3), "jmp");
	EXPECT_EQ(text(iopRecEnter), "push edi");
	EXPECT_EQ(text(iopRecExit), "pop ebx");
	EXPECT_EQ(text(iopRecExit + 3), "ret");
}

// The instructions one op emits on its own (no constants but r0 unless set), as objdump reads them.
std::vector<std::string> Emitted(u32 word, const std::vector<std::pair<u32, u32>>& constants = {})
{
	alignas(16) static u8 buffer[512];
	std::memset(buffer, 0xCC, sizeof(buffer));
	x86Emitter::EmitPtr = buffer;
	x86SlotsReset();
	iopConstMask = iopConstFlushedMask = 1;
	for (const auto& [reg, value] : constants)
		iopConstSet(reg, value);
	psxRegs.code = word;
	iopRecOpTable[word >> 26]();
	const EmitterTest::Bytes bytes(buffer, x86Emitter::EmitPtr);
	x86Emitter::EmitPtr = nullptr;
	std::vector<std::string> lines;
	if (!bytes.empty())
		for (const auto& l : EmitterTest::Disassemble(bytes))
			lines.push_back(l.Text);
	return lines;
}

TEST_F(IopRecTest, OpsEmitTheirShortForms)
{
	Load(Engine::Recompiler, Build("nop"), 1);
	const auto mnemonics = [](const std::vector<std::string>& lines)
	{
		std::string m;
		for (const std::string& l : lines)
			m += (m.empty() ? "" : "; ") + l.substr(0, l.find(' '));
		return m;
	};
	// xor r5, r5, r6: the word of r5 is changed in place.
	const auto x = Emitted(0x00A62826);
	EXPECT_EQ(mnemonics(x), "mov; xor");
	ASSERT_EQ(x.size(), 2u);
	EXPECT_NE(x[0].find("ecx"), std::string::npos) << x[0];
	EXPECT_EQ(x[1].rfind("xor DWORD PTR", 0), 0u) << x[1];
	// nor r7, r7, r0: one NOT of the word.
	const auto n = Emitted(0x00E03827);
	EXPECT_EQ(mnemonics(n), "not");
	// ori r5, r5, 0 and addiu r5, r5, 0 keep r5: nothing.
	EXPECT_TRUE(Emitted(0x34A50000).empty());
	EXPECT_TRUE(Emitted(0x24A50000).empty());
	// mult of two constants: the two results as immediates.
	const auto m = Emitted(0x00A60018, {{5, 3}, {6, 7}});
	EXPECT_EQ(mnemonics(m), "mov; mov");
	ASSERT_EQ(m.size(), 2u);
	EXPECT_NE(m[0].find("0x15"), std::string::npos) << m[0];
	// lui then ori fold into one constant without code.
	EXPECT_TRUE(Emitted(0x34A55678, {{5, 0x12340000}}).empty());
	EXPECT_EQ(iopConstValues[5], 0x12345678u);
	// mtlo of a constant: one store, HI untouched.
	const auto lo = Emitted(0x00A00013, {{5, 9}});
	EXPECT_EQ(mnemonics(lo), "mov");
}

} // namespace
