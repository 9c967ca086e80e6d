#include "EeRecTestSupport.h"
#include "EmitterTestSupport.h"
#include "FrameProbe.h"

#include "Config.h"
#include "EE/R5900.h"
#include "EeTestMemory.h"
#include "Memory/vtlbCodegen.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"
#include "x86/RecUnwind.h"

#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

using namespace x86Emitter;

namespace
{
// The event test of these tests: counts, remembers pc and cycle, and ends the run.
struct HookLog
{
	int calls = 0;
	u32 pc = 0;
	u32 cycle = 0;
};
HookLog g_hook;

void StopAtEventTest()
{
	++g_hook.calls;
	g_hook.pc = cpuRegs.pc;
	g_hook.cycle = cpuRegs.cycle;
	throw Exception::ExitCpuExecute();
}

class DispatcherTest : public EeRecTest
{
protected:
	void SetUp() override
	{
		EeRecTest::SetUp();
		m_config = EmuConfig;
		ReserveAndReset();
		EeTestMemory::Reset();
		std::memset(&cpuRegs, 0, sizeof(cpuRegs));
		cpuRegs.cp0.n.Config = 0x440;
		eeNextEventCycle = 0x7FFFFFFF;
		g_hook = {};
		frameProbeLog = {};
		eeRecSetEventTestHook(StopAtEventTest);
	}
	void TearDown() override
	{
		eeRecSetEventTestHook(nullptr);
		EmuConfig = m_config;
		for (const char* op : {"ADDU", "BEQ", "BEQL"})
			eeRecSetOpOverride(op, nullptr);
		EeRecTest::TearDown();
	}

	// A block emitted by hand at the end of the code cache, reached through the slot of pc.
	template <typename F>
	const u8* HandBlock(u32 pc, F&& body)
	{
		EmitPtr = reinterpret_cast<u8*>((reinterpret_cast<uptr>(eeRecWritePtr) + 15) & ~uptr(15));
		const u8* start = EmitPtr;
		body();
		eeRecWritePtr = EmitPtr;
		if (pc != 0xFFFFFFFF)
			*eeRecSlotOf(pc) = static_cast<u32>(reinterpret_cast<uptr>(start));
		return start;
	}

	// Runs through a host trampoline that sets EBX, ESI and EDI, calls fn and returns the three it sees after.
	struct Registers
	{
		u32 ebx, esi, edi, ebp, ebpBefore;
	};
	static Registers CallKeepingRegisters(void (*fn)())
	{
		static Registers out;
		static void (*target)();
		target = fn;
		EmitterTest::ExecPage page;
		u8* entry = page.Reset();
		EmitPush(ebx);
		EmitPush(esi);
		EmitPush(edi);
		EmitPush(ebp);
		EmitMovMemReg(ptr32[&out.ebpBefore], ebp);
		EmitMovRegImm(ebx, 0x11111111);
		EmitMovRegImm(esi, 0x22222222);
		EmitMovRegImm(edi, 0x33333333);
		EmitGroup1RegImm(G1::SUB, esp, 12);
		EmitCallMem(ptr32[&target]);
		EmitGroup1RegImm(G1::ADD, esp, 12);
		EmitMovMemReg(ptr32[&out.ebx], ebx);
		EmitMovMemReg(ptr32[&out.esi], esi);
		EmitMovMemReg(ptr32[&out.edi], edi);
		EmitMovMemReg(ptr32[&out.ebp], ebp);
		EmitPop(ebp);
		EmitPop(edi);
		EmitPop(esi);
		EmitPop(ebx);
		EmitRet();
		out = {};
		page.As<void (*)()>(entry)();
		return out;
	}

	EmuSettings m_config;
};

std::string PageProtection(const void* p)
{
	std::ifstream maps("/proc/self/maps");
	const uptr a = reinterpret_cast<uptr>(p);
	std::string line;
	while (std::getline(maps, line))
	{
		unsigned long lo = 0, hi = 0;
		char perms[8] = {};
		if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi)
			return perms;
	}
	return "";
}

// --------------------------------------------------------------------------------------
//  The page
// --------------------------------------------------------------------------------------
TEST_F(DispatcherTest, ThePageDecodesAndItsEntryPointsStayPut)
{
	for (bool ssse3 : {false, true})
	{
		HostCpu = m_hostCpu;
		if (ssse3)
			HostCpu.Flags1 |= CpuFlags1::SSSE3;
		else
			HostCpu.Flags1 &= ~CpuFlags1::SSSE3;
		eeRecWasReset = 0;
		eeRecResetState();
		const u8* const page = eeRecDispatcherPage();
		const u8* entries[] = {eeRecDispatch, reinterpret_cast<const u8*>(eeRecCompileStub),
							   reinterpret_cast<const u8*>(eeRecInBlockStub), eeRecEnter, eeRecExit};
		EXPECT_EQ(eeRecDispatchEvent, page);
		EXPECT_EQ(eeRecDispatch, page + 5);
		for (const u8* e : entries)
		{
			EXPECT_GT(e, page);
			EXPECT_LT(e, page + eeRecDispatcherPageSize);
		}
		for (size_t i = 1; i < std::size(entries) && !ssse3; ++i)
		{
			EXPECT_EQ(reinterpret_cast<uptr>(entries[i]) % 16, 0u) << i;
		}
		EXPECT_EQ(PageProtection(page), "r-xp");

		// objdump reads the whole page as instructions, and each entry point starts one.
		const EmitterTest::Bytes bytes(page, page + eeRecDispatcherPageSize);
		const auto lines = EmitterTest::Disassemble(bytes);
		std::map<u32, std::string> at;
		for (const auto& l : lines)
		{
			at[l.Offset] = l.Text;
			EXPECT_EQ(l.Text.find("(bad)"), std::string::npos) << l.Offset;
		}
		auto text = [&](const u8* p) { return at[static_cast<u32>(p - page)]; };
		EXPECT_EQ(at[0].substr(0, 4), "call");
		EXPECT_EQ(text(eeRecDispatch).substr(0, 8), "mov eax,");
		EXPECT_EQ(text(reinterpret_cast<const u8*>(eeRecCompileStub)).substr(0, 8), "mov ecx,");
		EXPECT_EQ(text(reinterpret_cast<const u8*>(eeRecInBlockStub)).substr(0, 3), "jmp");
		EXPECT_EQ(text(eeRecEnter), "push ebp");
		EXPECT_EQ(text(eeRecExit), "leave");

		// The same addresses after another reset.
		const u8* const exit = eeRecExit;
		eeRecWasReset = 0;
		eeRecResetState();
		EXPECT_EQ(eeRecExit, exit);
	}
}

TEST_F(DispatcherTest, TheDispatcherJumpsThroughTheSlotOfPc)
{
	const auto lines = EmitterTest::Disassemble(EmitterTest::Bytes(eeRecDispatch, eeRecDispatch + 20));
	std::vector<std::string> text;
	for (const auto& l : lines)
		text.push_back(l.Text);
	char lut[64], pc[64];
	std::snprintf(pc, sizeof(pc), "mov eax,ds:0x%x", static_cast<u32>(reinterpret_cast<uptr>(&cpuRegs.pc)));
	std::snprintf(lut, sizeof(lut), "mov ecx,DWORD PTR [eax*4+0x%x]",
				  static_cast<u32>(reinterpret_cast<uptr>(eeRecLut)));
	EXPECT_EQ(text, (std::vector<std::string>{pc, "mov ebx,eax", "shr eax,0x10", lut, "jmp DWORD PTR [ecx+ebx*1]"}));
}

// --------------------------------------------------------------------------------------
//  The frame
// --------------------------------------------------------------------------------------
TEST_F(DispatcherTest, EnterRunsABlockOnAnAlignedFrameAndGivesTheRegistersBack)
{
	HandBlock(0x1000,
			  []
			  {
				  EmitMovRegImm(ebx, 0);
				  EmitMovRegImm(esi, 0);
				  EmitMovRegImm(edi, 0);
				  EmitCallRel32(reinterpret_cast<const void*>(&FrameProbeOptimised));
				  EmitCallRel32(reinterpret_cast<const void*>(&FrameProbeUnoptimised));
				  EmitJumpTo(Cond::Always, eeRecExit);
			  });
	cpuRegs.pc = 0x1000;
	const Registers r = CallKeepingRegisters(eeRecRunUntilExit);
	EXPECT_EQ(r.ebx, 0x11111111u);
	EXPECT_EQ(r.esi, 0x22222222u);
	EXPECT_EQ(r.edi, 0x33333333u);
	EXPECT_EQ(r.ebp, r.ebpBefore);
	EXPECT_EQ(frameProbeLog.calls, 2);
	EXPECT_EQ(frameProbeLog.misaligned, 0);
	EXPECT_EQ(eeRecExecuting, 0);
}

TEST_F(DispatcherTest, TheFrameCheckRepairsEbpAndEsp)
{
	EmuConfig.Cpu.Recompiler.StackFrameChecks = true;
	eeRecWasReset = 0;
	eeRecResetState();
	HandBlock(0x2000, [] { EmitJumpTo(Cond::Always, eeRecExit); });
	struct Case
	{
		bool ebpDisturbed;
		u32 kind;
	};
	for (const Case c : {Case{true, 1}, Case{false, 0}})
	{
		eeRecFrameCheckLog = {};
		HandBlock(0x1000,
				  [&]
				  {
					  if (c.ebpDisturbed)
						  EmitMovRegImm(ebp, 0x12345678);
					  else
						  EmitGroup1RegImm(G1::SUB, esp, 4);
					  EmitMovMemImm(ptr32[&cpuRegs.pc], 0x2000);
					  EmitJumpTo(Cond::Always, eeRecDispatch);
				  });
		cpuRegs.pc = 0x1000;
		eeRecRunUntilExit();
		EXPECT_EQ(eeRecFrameCheckLog.count, 1u) << c.kind;
		EXPECT_EQ(eeRecFrameCheckLog.lastKind, c.kind);
		EXPECT_EQ(eeRecFrameCheckLog.lastValue, c.ebpDisturbed ? 0x12345678u : eeRecSavedStack.esp - 4);
	}
}

// --------------------------------------------------------------------------------------
//  Exceptions through generated code
// --------------------------------------------------------------------------------------
TEST_F(DispatcherTest, ExceptionsTravelThroughGeneratedCode)
{
	// The event test's exit check, reached from the page.
	HandBlock(0x1000,
			  []
			  {
				  EmitMovRegImm(ebx, 5);
				  EmitMovRegImm(esi, 6);
				  EmitMovRegImm(edi, 7);
				  EmitJumpTo(Cond::Always, eeRecDispatchEvent);
			  });
	cpuRegs.pc = 0x1000;
	Registers r = CallKeepingRegisters(eeRecRunUntilExit);
	EXPECT_EQ(g_hook.calls, 1);
	EXPECT_EQ(r.ebx, 0x11111111u);
	EXPECT_EQ(r.esi, 0x22222222u);
	EXPECT_EQ(r.edi, 0x33333333u);
	EXPECT_EQ(eeRecExecuting, 0);

	// A fastcall function the block calls.
	HandBlock(0x1000,
			  []
			  {
				  EmitMovRegImm(ebx, 5);
				  EmitCallRel32(reinterpret_cast<const void*>(&ThrowExitCpu));
			  });
	r = CallKeepingRegisters(eeRecRunUntilExit);
	EXPECT_EQ(r.ebx, 0x11111111u);
	EXPECT_EQ(r.esi, 0x22222222u);
	EXPECT_EQ(r.edi, 0x33333333u);
	EXPECT_EQ(eeRecExecuting, 0);

	// Anything else reaches runUntilExit's caller.
	HandBlock(0x1000, [] { EmitCallRel32(reinterpret_cast<const void*>(&ThrowOutOfMemory)); });
	EXPECT_THROW(eeRecRunUntilExit(), Exception::OutOfMemory);
	EXPECT_EQ(eeRecExecuting, 0);
}

// The frame descriptions, byte for byte: CIE (version 1, "zR", code 1, data -4, return column 8,
// absolute pointers, a call's rules) and the FDE of the range (CFA = EBP + 8; EIP at CFA - 4, EBP at
// CFA - 8; for the exit routine also EBX, ESI, EDI at CFA - 12, - 16, - 20).
TEST(RecUnwind, TheFrameDataEncodesTheBlockFrame)
{
	struct Case
	{
		RecFrameKind kind;
		const char* hex;
	};
	const Case cases[] = {
		{RecFrameKind::Block, "14 00 00 00 00 00 00 00 01 7a 52 00 01 7c 08 01 00 0c 04 04 88 01 00 00 "
							  "14 00 00 00 1c 00 00 00 00 10 00 30 00 01 00 00 00 0c 05 08 88 01 85 02 "
							  "00 00 00 00"},
		{RecFrameKind::EnterExit, "14 00 00 00 00 00 00 00 01 7a 52 00 01 7c 08 01 00 0c 04 04 88 01 00 00 "
								  "1c 00 00 00 1c 00 00 00 00 10 00 30 00 01 00 00 00 0c 05 08 88 01 85 02 83 03 "
								  "86 04 87 05 00 00 00 00 00 00"},
	};
	for (const Case& c : cases)
	{
		u8 data[128];
		const size_t size = recBuildFrameData(0x30001000, 0x30001100, c.kind, data, sizeof(data));
		EXPECT_EQ(EmitterTest::Hex(EmitterTest::Bytes(data, data + size)), c.hex) << static_cast<int>(c.kind);
	}
}

extern "C" const void* _Unwind_Find_FDE(const void* pc, void* bases);

TEST_F(DispatcherTest, EveryRangeOfGeneratedCodeIsDescribed)
{
	struct
	{
		void* tbase;
		void* dbase;
		void* func;
	} bases;
	const u8* const page = eeRecDispatcherPage();
	eeRecCompileBlock(0x1000); // registers the vtlb stubs' page once it exists
	for (const u8* pc : {page + 1, eeRecDispatch, eeRecExit, eeRecExit + 3, page + eeRecDispatcherPageSize - 1,
						 static_cast<const u8*>(eeRecCodeReserve->GetPtr()) + 100, vtlbDispatchStubPage() + 10})
		EXPECT_NE(_Unwind_Find_FDE(pc, &bases), nullptr) << static_cast<const void*>(pc);
	// The exit routine's frame starts one byte before it (return address - 1).
	_Unwind_Find_FDE(eeRecExit - 1, &bases);
	EXPECT_EQ(bases.func, eeRecExit - 1);
	_Unwind_Find_FDE(eeRecExit - 2, &bases);
	EXPECT_EQ(bases.func, page);
	recUnwindSuspendAll();
	EXPECT_EQ(_Unwind_Find_FDE(eeRecDispatch, &bases), nullptr);
	recUnwindResumeAll();
	EXPECT_NE(_Unwind_Find_FDE(eeRecDispatch, &bases), nullptr);
}

TEST_F(DispatcherTest, WithoutTheFrameDescriptionsAThrowEndsTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	HandBlock(0x1000, [] { EmitCallRel32(reinterpret_cast<const void*>(&ThrowExitCpu)); });
	cpuRegs.pc = 0x1000;
	EXPECT_DEATH(
		{
			recUnwindSuspendAll();
			eeRecRunUntilExit();
		},
		"terminate called after throwing an instance of");
}

// --------------------------------------------------------------------------------------
//  Cycles and exits
// --------------------------------------------------------------------------------------
TEST_F(DispatcherTest, TheBlockCyclesAreScaledByTheCycleRate)
{
	struct Case
	{
		u8 rate;
		u32 eighths;
		u32 charged;
	};
	const Case cases[] = {
		{0, 0, 1},   {0, 7, 1},   {0, 8, 1},    {0, 40, 5},   {0, 168, 21}, {0, 1000, 125}, {1, 0, 1}, {1, 7, 1},
		{1, 40, 5},  {1, 41, 6},  {1, 80, 12},  {1, 81, 17},  {1, 168, 36}, {1, 169, 26},   {2, 7, 1}, {2, 40, 5},
		{2, 80, 17}, {2, 81, 22}, {2, 168, 47}, {2, 169, 36}, {3, 168, 47}, {255, 41, 8},
	};
	for (const Case& c : cases)
	{
		EmuConfig.Speedhacks.EECycleRate = c.rate;
		eeRecBlockCycles = c.eighths;
		EXPECT_EQ(eeRecBlockCycleCharge(), c.charged) << int(c.rate) << " " << c.eighths;
		EXPECT_EQ(eeRecScaleBlockCycles(), c.charged == 1 && c.eighths < 8 ? 0 : c.charged);
	}
}

TEST_F(DispatcherTest, AnIdleLoopSkipsToTheNextEventInOneExit)
{
	EmuConfig.Speedhacks.WaitLoop = true;
	eeRecIdleLoop = 1;
	eeRecBranchTarget = 0x1000;
	eeRecBlockCycles = 16;
	HandBlock(0x1000, [] { eeRecEmitBlockExit(0x1000); });
	eeRecIdleLoop = 0;
	cpuRegs.pc = 0x1000;
	cpuRegs.cycle = 500;
	eeNextEventCycle = 500 + 10000;
	eeRecRunUntilExit();
	EXPECT_EQ(g_hook.calls, 1);
	EXPECT_EQ(g_hook.cycle, 10500u);

	// An event already past: the counter only gets the block's charge.
	cpuRegs.cycle = 500;
	eeNextEventCycle = 400;
	eeRecRunUntilExit();
	EXPECT_EQ(g_hook.cycle, 502u);
}

// The compile stub's stand-in: records the pc it was reached with and leaves.
u32 g_stubPc = 0;
int g_stubCalls = 0;
void RecordStubPc()
{
	++g_stubCalls;
	g_stubPc = cpuRegs.pc;
}

// The linked exit leaves pc alone: while the target is not compiled (and again once it is dropped), the jump goes
// to its tail, which stores the target as pc for the compile stub.
TEST_F(DispatcherTest, AKnownTargetIsLinkedThroughATailThatStoresPcThenToItsBlock)
{
	const uptr compileStub = eeRecBlockMap.RecompileTarget();
	const u8* stub = HandBlock(0xFFFFFFFF,
							   []
							   {
								   EmitCallRel32(reinterpret_cast<const void*>(&RecordStubPc));
								   EmitJumpTo(Cond::Always, eeRecExit);
							   });
	eeRecBlockMap.SetRecompileTarget(reinterpret_cast<uptr>(stub));
	eeRecBlockCycles = 9;
	const u8* a = HandBlock(0x1000,
							[]
							{
								eeRecEmitBlockExit(0x80004000);
								eeRecEmitLinkTails();
							});
	eeRecBlockMap.SetRecompileTarget(compileStub);
	// The exit's JS rel32 after MOV EAX; ADD; MOV; SUB.
	const u8* js = a;
	while (!(js[0] == 0x0F && js[1] == 0x88))
		++js;
	auto target = [js]
	{
		s32 disp;
		std::memcpy(&disp, js + 2, 4);
		return reinterpret_cast<const u8*>(reinterpret_cast<uptr>(js + 6) + disp);
	};
	EXPECT_EQ(eeRecBlockMap.LinksTo(0x4000), 1u);
	const u8* const tail = target();
	EXPECT_GT(tail, js);
	EXPECT_LT(tail, eeRecWritePtr);

	g_stubCalls = 0;
	g_stubPc = 0;
	cpuRegs.pc = 0x1000;
	cpuRegs.cycle = 0;
	eeRecRunUntilExit();
	EXPECT_EQ(g_stubCalls, 1);
	EXPECT_EQ(g_stubPc, 0x80004000u) << "the tail stores the target before the compile stub";
	EXPECT_EQ(cpuRegs.cycle, 1u);
	EXPECT_EQ(g_hook.calls, 0);

	static int reached;
	reached = 0;
	const u8* b = HandBlock(0xFFFFFFFF,
							[]
							{
								EmitGroup1MemImm(G1::ADD, ptr32[&reached], 1);
								EmitJumpTo(Cond::Always, eeRecExit);
							});
	eeRecBlockMap.Relink(0x4000, reinterpret_cast<uptr>(b))->size = 1;
	EXPECT_EQ(target(), b);
	cpuRegs.pc = 0x1000;
	eeRecRunUntilExit();
	EXPECT_EQ(reached, 1);
	EXPECT_EQ(g_hook.calls, 0);

	// Dropped again: back to the tail, not to the bare compile stub.
	eeRecBlockMap.RemoveRun(eeRecBlockMap.Find(0x4000), eeRecBlockMap.Find(0x4000));
	EXPECT_EQ(target(), tail);

	// Past the next event the exit stores pc for the event test.
	eeNextEventCycle = 0;
	cpuRegs.pc = 0x1000;
	eeRecRunUntilExit();
	EXPECT_EQ(g_hook.calls, 1);
	EXPECT_EQ(g_hook.pc, 0x80004000u);
	EXPECT_EQ(g_stubCalls, 1);
}

// --------------------------------------------------------------------------------------
//  Jumps (compiled from guest words; the delay slots get test emitters)
// --------------------------------------------------------------------------------------
int g_slotCompiles = 0;

// A delay-slot op that takes every x86 register the allocator hands out and clobbers them.
void TakeEveryX86Register()
{
	++g_slotCompiles;
	for (int r : {1, 2, 3, 6, 7})
	{
		x86SlotAlloc(r, X86Temp, 0, SlotModeWrite);
		EmitMovRegImm(x86Reg32(r), 0xDEAD);
	}
}

constexpr u32 Nop = 0, Addu0 = 0x00000021; // addu $0, $0, $0: the test op's word

TEST_F(DispatcherTest, JrStoresItsTargetWhenTheDelaySlotTakesEveryRegister)
{
	eeRecSetOpOverride("ADDU", TakeEveryX86Register);
	g_slotCompiles = 0;                        // another test's compiles may be counted there
	EeTestMemory::Write32(0x1000, 0x00A00008); // jr $5
	EeTestMemory::Write32(0x1004, Addu0);
	cpuRegs.gpr[5].UL[0] = 0x2468;
	cpuRegs.pc = 0x1000;
	eeNextEventCycle = 0; // every exit goes through the event test
	eeRecRunUntilExit();
	EXPECT_EQ(g_slotCompiles, 1);
	EXPECT_EQ(g_hook.pc, 0x2468u);
	EXPECT_EQ(pendingJumpTarget, 0x2468u);
}

TEST_F(DispatcherTest, JalrWithRdEqualRsJumpsToTheOldValueAndLinks)
{
	EeTestMemory::Write32(0x1000, 0x00A02809); // jalr $5, $5
	EeTestMemory::Write32(0x1004, Nop);
	cpuRegs.gpr[5].UD[0] = 0x3000;
	cpuRegs.gpr[5].UD[1] = 0x5555;
	cpuRegs.pc = 0x1000;
	eeNextEventCycle = 0;
	eeRecRunUntilExit();
	EXPECT_EQ(g_hook.pc, 0x3000u);
	EXPECT_EQ(cpuRegs.gpr[5].UD[0], 0x1008u);
	EXPECT_EQ(cpuRegs.gpr[5].UD[1], 0x5555u);
}

// An indirect exit looks the target up itself (from ESI, or from pc where the delay slot took ESI): below the
// next event it goes straight to the target's block, past it to the event test with pc at the target.
TEST_F(DispatcherTest, AnIndirectExitReachesTheTargetsBlockOrTheEventTest)
{
	eeRecSetOpOverride("ADDU", TakeEveryX86Register);
	static int reached;
	struct Case
	{
		u32 jump;
		u32 slot;
		u32 nextEvent;
		bool eventTest;
	};
	const Case cases[] = {
		{0x00A00008, Nop, 0x7FFFFFFF, false}, // jr $5
		{0x00A00008, Nop, 0, true},           {0x00A00008, Addu0, 0x7FFFFFFF, false},
		{0x00A02009, Nop, 0x7FFFFFFF, false}, // jalr $4, $5
		{0x00A02009, Nop, 0, true},           {0x00A02009, Addu0, 0x7FFFFFFF, false},
	};
	for (const Case& c : cases)
	{
		eeRecWasReset = 0;
		eeRecResetState(); // also unprotects the page the last block was compiled from
		EeTestMemory::Write32(0x1000, c.jump);
		EeTestMemory::Write32(0x1004, c.slot);
		HandBlock(0x2468,
				  []
				  {
					  EmitGroup1MemImm(G1::ADD, ptr32[&reached], 1);
					  EmitJumpTo(Cond::Always, eeRecExit);
				  });
		cpuRegs.gpr[5].UD[0] = 0x2468;
		cpuRegs.pc = 0x1000;
		cpuRegs.cycle = 0;
		eeNextEventCycle = c.nextEvent;
		reached = 0;
		g_hook = {};
		eeRecRunUntilExit();
		EXPECT_EQ(reached, c.eventTest ? 0 : 1) << std::hex << c.jump << " " << c.slot << " " << c.nextEvent;
		EXPECT_EQ(g_hook.calls, c.eventTest ? 1 : 0) << std::hex << c.jump << " " << c.slot << " " << c.nextEvent;
		EXPECT_EQ(cpuRegs.pc, 0x2468u);
	}
}

void CountingSlotOp()
{
	++g_slotCompiles;
}
template <bool Likely>
void TestBranch()
{
	EmitTestRegReg(eax, eax);
	s32* notTaken = EmitJccNear(Cond::NE, 0);
	eeRecEmitCondBranch(notTaken, Likely);
}

TEST_F(DispatcherTest, ALikelyBranchCompilesItsDelaySlotOnceANormalOneTwice)
{
	eeRecSetOpOverride("ADDU", CountingSlotOp);
	eeRecSetOpOverride("BEQ", TestBranch<false>);
	eeRecSetOpOverride("BEQL", TestBranch<true>);
	struct Case
	{
		u32 branch;
		int compiles;
	};
	for (const Case c : {Case{0x10000002, 2}, Case{0x50000002, 1}}) // beq/beql $0, $0, +2
	{
		g_slotCompiles = 0;
		eeRecWasReset = 0;
		eeRecResetState(); // also unprotects the page the last block was compiled from
		EeTestMemory::Write32(0x1000, c.branch);
		EeTestMemory::Write32(0x1004, Addu0);
		eeRecCompileBlock(0x1000);
		EXPECT_EQ(g_slotCompiles, c.compiles) << std::hex << c.branch;
		// Both paths end in a linked exit: the target and the fall-through.
		EXPECT_EQ(eeRecBlockMap.LinksTo(0x100C), 1u);
		EXPECT_EQ(eeRecBlockMap.LinksTo(0x1008), 1u);
	}

	// A jump in the slot is skipped on both paths, and the fall-through still goes past the slot.
	eeRecWasReset = 0;
	eeRecResetState();
	EeTestMemory::Write32(0x1000, 0x10000002);
	EeTestMemory::Write32(0x1004, 0x08000800); // j 0x2000
	eeRecCompileBlock(0x1000);
	EXPECT_EQ(eeRecBlockMap.LinksTo(0x100C), 1u);
	EXPECT_EQ(eeRecBlockMap.LinksTo(0x1008), 1u);
	EXPECT_EQ(eeRecBlockMap.LinksTo(0x1000), 0u);
}

} // namespace
