// The IOP interpreter's control flow, exceptions, slices and the import hook.

#include "IopTestBus.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/IopHle.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "System/CpuProviders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The import-hook tests put their own handler behind the HLE lookup: the test links with
// --wrap on the lookup's symbol, so the interpreter's calls land here; without a fake handler the
// real lookup answers.
namespace
{
IrxHleHandler fakeHleHandler = nullptr;
std::string hleLibraryAsked;
u32 hleIndexAsked = ~0u;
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
constexpr u32 causeBd = 0x80000000;
constexpr u32 vector = 0x80000080;

// Whether the IOP is parked in the loop at the exception vector 0x80000080.
bool AtVector()
{
	return (psxRegs.pc & 0x1ffffff8) == 0x80;
}

class IopFlowTest : public IopCpuFixture
{
protected:
	void SetUp() override
	{
		IopCpuFixture::SetUp();
		Load(IOP_FLOW_BIN);
	}
	void TearDown() override
	{
		fakeHleHandler = nullptr;
		IopCpuFixture::TearDown();
	}
};

TEST_F(IopFlowTest, ResetPutsTheIopInItsPowerOnState)
{
	psxRegs.gpr[5] = 123;
	psxRegs.cycle = 77;
	iopCycleBudget = 100;
	iopCpuReset();
	EXPECT_EQ(psxRegs.pc, 0xbfc00000u);
	EXPECT_EQ(psxRegs.cp0[iopCop0Status], 0x10900000u);
	EXPECT_EQ(psxRegs.cp0[iopCop0PRid], 0x1fu);
	EXPECT_EQ(psxRegs.gpr[5], 0u);
	EXPECT_EQ(psxRegs.cycle, 0u);
	EXPECT_EQ(iopNextEventCycle, 4u);
	EXPECT_EQ(iopCycleBudget, -1);
	EXPECT_EQ(iopCycleBreak, 0);
}

TEST_F(IopFlowTest, SliceWithoutBudgetRunsNothing)
{
	for (const s32 budget : {0, -5})
	{
		psxRegs.pc = IopSlot(0);
		EXPECT_EQ(iopInterpreterProvider.runSlice(budget), budget);
		EXPECT_EQ(psxRegs.pc, IopSlot(0));
		EXPECT_EQ(psxRegs.cycle, 0u);
	}
}

TEST_F(IopFlowTest, SliceRunsPastItsBudgetUpToTheNextTakenBranch)
{
	// Ten instructions of straight-line code, then a loop, with a budget of two instructions.
	for (u32 i = 0; i < 10; ++i)
		IopTestBus::SetWord(0x3000 + 4 * i, 0x24420001); // addiu v0, v0, 1
	IopTestBus::SetWord(0x3028, 0x1000ffff);             // b .
	psxRegs.pc = 0x3000;
	const s32 left = iopInterpreterProvider.runSlice(16);
	// Ten additions, the branch and its delay slot: 12 IOP cycles of 8 EE cycles each.
	EXPECT_EQ(IopReg(2), 10u);
	EXPECT_EQ(psxRegs.cycle, 12u);
	EXPECT_EQ(left, 16 - 12 * 8);
}

TEST_F(IopFlowTest, SliceGivesBackTheCyclesCutFromIt)
{
	// An interrupt raiser cuts the slice at the first taken branch; the cut comes back in the result.
	iopEventHandlers[iopEventSif1] = [] { iopCutSlice(); };
	iopScheduleEvent(iopEventSif1, 0);
	const s32 left = RunSlot(0, 8 * 1000);
	EXPECT_EQ(psxRegs.cycle, 2u); // the branch and its delay slot
	EXPECT_EQ(left, 8 * 1000 - 2 * 8);
	EXPECT_EQ(iopCycleBudget, 0);
}

TEST_F(IopFlowTest, TakenBranchRunsItsDelaySlotAndSkips)
{
	RunSlot(0);
	EXPECT_EQ(IopReg(3), 1u);
	EXPECT_EQ(IopReg(4), 0u);
	EXPECT_EQ(IopReg(5), 1u);
}

TEST_F(IopFlowTest, BranchNotTakenRunsOnThroughItsDelaySlot)
{
	IopReg(1) = 1;
	RunSlot(0);
	EXPECT_EQ(IopReg(3), 1u);
	EXPECT_EQ(IopReg(4), 1u);
	EXPECT_EQ(IopReg(5), 1u);
}

TEST_F(IopFlowTest, BltzalNotTakenStillLinks)
{
	IopReg(1) = 1;
	RunSlot(1);
	EXPECT_EQ(IopReg(31), IopSlot(1) + 8);
}

TEST_F(IopFlowTest, JalrWritesTheLinkBeforeReadingTheTarget)
{
	// rd = rs = r1: the jump goes to the link (the instruction after the delay slot), not to 0x80.
	IopReg(1) = 0x80;
	RunSlot(2);
	EXPECT_EQ(IopReg(1), IopSlot(2) + 8);
	EXPECT_EQ(IopReg(3), 1u);
	EXPECT_EQ(IopReg(4), 1u);
}

TEST_F(IopFlowTest, JalAndJrReturn)
{
	RunSlot(3);
	EXPECT_EQ(IopReg(3), 7u);
	EXPECT_EQ(IopReg(31), IopSlot(3) + 8);
	EXPECT_EQ(psxRegs.pc & ~7u, IopSlot(3) + 8);
}

TEST_F(IopFlowTest, BranchNotTakenRunsNoEventTest)
{
	// With an interrupt due, the first event test takes it. It must come at the closing loop's taken
	// branch, after the instruction behind the not-taken branch has run.
	MakeInterruptDue();
	RunSlot(4);
	EXPECT_EQ(IopReg(2), 1u);
	EXPECT_EQ(psxRegs.cp0[iopCop0Epc], IopSlot(4) + 12);
	EXPECT_TRUE(AtVector());
}

TEST_F(IopFlowTest, InterruptIsTakenOnlyWithStatusAtLeast0x401)
{
	struct Case
	{
		u32 status;
		bool taken;
	};
	for (const Case c :
		 {Case{0x401, true}, Case{0x400, false}, Case{0x001, false}, Case{0x8401, true}, Case{0x10900401, true}})
	{
		SetUp();
		MakeInterruptDue();
		psxRegs.cp0[iopCop0Status] = c.status;
		RunSlot(0);
		EXPECT_EQ(psxRegs.cp0[iopCop0Epc] != 0, c.taken) << std::hex << c.status;
		EXPECT_EQ(AtVector(), c.taken) << std::hex << c.status;
	}
}

TEST_F(IopFlowTest, InterruptEntryPushesTheModeStack)
{
	MakeInterruptDue();
	psxRegs.cp0[iopCop0Status] = 0x40d; // IEc, KUp, IEp set
	psxRegs.cp0[iopCop0Cause] = 0x7f;
	RunSlot(0);
	EXPECT_EQ(psxRegs.cp0[iopCop0Status], 0x434u);
	EXPECT_EQ(psxRegs.cp0[iopCop0Cause], 0u); // code 0, BD clear
}

TEST_F(IopFlowTest, SyscallInDelaySlotPointsEpcAtTheBranch)
{
	RunSlot(5);
	EXPECT_EQ(psxRegs.cp0[iopCop0Epc], IopSlot(5));
	EXPECT_EQ(psxRegs.cp0[iopCop0Cause], causeBd | 0x20);
	// The exception replaces the branch: execution continues at the vector, not at the target.
	EXPECT_TRUE(AtVector());

	// A later exception outside a delay slot clears BD.
	RunSlot(6);
	EXPECT_EQ(psxRegs.cp0[iopCop0Epc], IopSlot(6));
	EXPECT_EQ(psxRegs.cp0[iopCop0Cause], 0x24u);
}

TEST_F(IopFlowTest, ExceptionVectorFollowsBev)
{
	psxRegs.cp0[iopCop0Status] = 1u << 22;
	psxRegs.pc = 0x1234;
	iopException(iopExcSyscall, 0);
	EXPECT_EQ(psxRegs.pc, 0xbfc00180u);
	psxRegs.cp0[iopCop0Status] = 0;
	iopException(iopExcSyscall, 0);
	EXPECT_EQ(psxRegs.pc, vector);
}

TEST_F(IopFlowTest, BranchInDelaySlotTakesTheInnerTargetWithoutItsSlot)
{
	RunSlot(7);
	EXPECT_EQ(IopReg(4), 1u); // the inner branch's target ran
	EXPECT_EQ(IopReg(3), 0u); // the outer target did not
	EXPECT_EQ(IopReg(5), 0u); // the inner branch's delay slot did not
}

TEST_F(IopFlowTest, MemoryFullOfBranchWordsDoesNotRecurse)
{
	// Every word is "b ." : each delay slot holds another taken branch. Interpreted by recursion this
	// would nest once per word and overflow the host stack.
	for (u32 a = 0; a < IopTestBus::ramSize; a += 4)
		IopTestBus::SetWord(a, 0x1000ffff);
	psxRegs.pc = 0x1000;
	iopInterpreterProvider.runSlice(8);
	EXPECT_EQ(psxRegs.pc, 0x1004u); // the one-level result: the inner branch's own target
	EXPECT_EQ(psxRegs.cycle, 2u);

	psxRegs.pc = 0x1000;
	psxRegs.cycle = 0;
	iopInterpreterProvider.runSlice(8 * 2 * 400000);
	EXPECT_EQ(psxRegs.cycle, 2u * 400000);
	EXPECT_EQ(psxRegs.pc, 0x1000u + 4 * 400000);
}

TEST_F(IopFlowTest, ImportStubCallIsPerformedByTheHostHandler)
{
	fakeHleHandler = []() -> s32
	{
		psxRegs.gpr[2] = 42;
		psxRegs.pc = psxRegs.gpr[31];
		// Had the jump's event test run after the call, this interrupt would be taken at once.
		iopHw32(iopIctrlAddress) = 1;
		iopHw32(iopImaskAddress) = 1u << iopIrqSio;
		iopHw32(iopIregAddress) = 1u << iopIrqSio;
		psxRegs.cp0[iopCop0Status] = 0x401;
		return 1;
	};
	// JAL and its slot, the stub's J, then the instruction after the call, the loop and its slot.
	RunSlot(9, 8 * 3);
	EXPECT_EQ(hleLibraryAsked, "sysmem");
	EXPECT_EQ(hleIndexAsked, 14u);
	EXPECT_EQ(IopReg(2), 42u);
	EXPECT_EQ(IopReg(4), 1u);
	EXPECT_EQ(psxRegs.cycle, 6u); // no delay slot after the J
	EXPECT_EQ(psxRegs.cp0[iopCop0Epc], IopSlot(9) + 12);
}

TEST_F(IopFlowTest, ImportStubWithoutHandlerJumps)
{
	fakeHleHandler = []() -> s32 { return 0; };
	RunSlot(9);
	EXPECT_TRUE(AtVector()); // the stub's J went to its target
	EXPECT_EQ(IopReg(4), 0u);
}

TEST_F(IopFlowTest, ImportLibraryNameIsFoundBehindTheStub)
{
	const char* name = irxImportLibraryName(IopSlot(8) + 0x18);
	ASSERT_NE(name, nullptr);
	EXPECT_STREQ(name, "sysmem");
	EXPECT_EQ(irxImportLibraryName(0x100), nullptr); // no marker below
}
} // namespace
