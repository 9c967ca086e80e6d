/*
 * Feeds commands from the test thread into the ring of a worker thread and checks what the worker
 * leaves in VU1, in its ring positions and in a record. The fixture installs an interpreter-based
 * engine and replaces the worker's GIF and VIF hooks with recorders, which find the current test
 * through a global pointer. The worker is shared by the tests, so a test waits until it is idle
 * before reading what it wrote, and teardown waits once more before the record goes away.
 */
#include "VuGolden.h"
#include "VuMachineFixture.h"

#include "EE/R5900.h"
#include "VU/MtvuThread.h"
#include "VU/VuMicro.h"

#include <mutex>

using namespace vutest;

namespace
{
// What the microVU VU1 engine does on the worker: it runs from TPC whatever VU1's busy bit says on the EE's side.
class WorkerEngine final : public IntVU1Provider
{
public:
	// The busy bit (0x100) is set here because vu1StartMicro leaves it clear when the worker is in
	// use. The base class then interprets the pairs on the calling thread.
	void Execute(s32 pairs) override
	{
		VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
		IntVU1Provider::Execute(pairs);
		++runs;
	}
	void ClearRange(u32 address, u32 size) override { cleared.push_back({address, size}); }
	int runs = 0;
	std::vector<std::pair<u32, u32>> cleared;
};

// Filled by the hooks and read by the tests. The lock covers path1 alone and the tests don't take
// it, so a field may be read only after WaitUntilIdle.
struct WorkerRecord
{
	std::mutex lock;
	std::vector<u32> path1;
	int queued = 0;
	int done = 0;
	std::vector<u32> unpackSizes;
	std::vector<u32> unpackFirstWord;
	u32 unpackTagAddr = 0;
	u32 unpackRegister0 = 0;
};
// The hooks are lambdas without captures, so they reach the record through this pointer. They use
// it unchecked: it must stay set until the worker is idle.
WorkerRecord* s_worker = nullptr;

class MtvuThreadTest : public VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		s_worker = &worker;
		if (!vu1Thread.IsRunning())
			vu1Thread.Start();
		// The worker's own link, with recorders for its GIF and VIF neighbours.
		const VuMachineLink fakes = vuMachine;
		// Resetting drops the VIF entries the base fixture put in place, so they are copied back
		// from fakes, which was taken before the reset.
		vuResetMachineLink();
		vuMachine.vifStat[0] = fakes.vifStat[0];
		vuMachine.vifStat[1] = fakes.vifStat[1];
		vuMachine.vifItop[0] = fakes.vifItop[0];
		vuMachine.vifItop[1] = fakes.vifItop[1];
		vuMachine.vif1Top = fakes.vif1Top;
		vuMachine.workerPacketQueued = [] { ++s_worker->queued; };
		vuMachine.workerPacketDone = [] { ++s_worker->done; };
		vuMachine.kickPath1Worker = [](const u8* data, u32 size)
		{
			std::lock_guard guard(s_worker->lock);
			const size_t at = s_worker->path1.size();
			s_worker->path1.resize(at + size / 4);
			std::memcpy(s_worker->path1.data() + at, data, size);
		};
		vuMachine.workerUnpack = [](u8* state, u32* regs, const u8* data, u32 size)
		{
			s_worker->unpackSizes.push_back(size);
			u32 first = 0;
			std::memcpy(&first, data, std::min(size, 4u));
			s_worker->unpackFirstWord.push_back(first);
			// ROW and COL take the first 0x20 bytes of the state (eight words), and what VifUnpack
			// was given follows them.
			std::memcpy(&s_worker->unpackTagAddr, state + 0x20, 4);
			s_worker->unpackRegister0 = regs[0];
		};
		activeVu1Provider = &engine;
		EmuConfig.Cpu.Recompiler.EnableVU1 = true;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
		EmuConfig.Speedhacks.vuThread = true;
		savedSteal = EmuConfig.Speedhacks.VUCycleSteal;
	}
	// Idle comes first: a hook that ran after s_worker became null would crash, and a late post
	// would escape the drain below.
	void TearDown() override
	{
		vu1Thread.WaitUntilIdle();
		// Every program the worker ran posted a kick that no GS worker took here; the worker lives on for the next
		// test, which counts its own.
		while (vu1Thread.xgkickSemaphore.WaitWithoutYield(0))
		{
		}
		EmuConfig.Speedhacks.VUCycleSteal = savedSteal;
		s_worker = nullptr;
		VuMachineTest::TearDown();
	}

	WorkerRecord worker;
	WorkerEngine engine;
	u8 savedSteal = 0;
};

TEST_F(MtvuThreadTest, AProgramOnTheWorkerLeavesWhatItLeavesOnTheEeThread)
{
	vugolden::GoldenProgram transform;
	for (vugolden::GoldenProgram& p : vugolden::Programs())
		if (p.name == "transform" && p.unit == 1)
			transform = p;
	IntVU1Provider inline1;
	const vugolden::Snapshot reference = vugolden::Run(transform, inline1);
	ASSERT_FALSE(reference.path1.empty());

	// The reference run used the same VU1, so its results must go before the worker's run can
	// prove anything.
	ClearMachine();
	transform.program.loadInto(VU1.microMem);
	transform.setup();
	// A start value other than 0 makes the cycle comparison below show that the worker resets the
	// count.
	VU1.cycle = 12345;
	vu1StartMicro(0);
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0] & 0x100, 0u) << "the EE side never sees VU1 busy";
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(engine.runs, 1);
	EXPECT_EQ(worker.queued, 1);
	EXPECT_EQ(worker.done, 1);
	EXPECT_EQ(std::memcmp(VU1.dataMem, reference.dataMem.data(), VuMemory::Vu1DataSize), 0);
	EXPECT_EQ(worker.path1, reference.path1);
	EXPECT_EQ(VU1.cycle, reference.cycle) << "the worker starts the unit's cycle count at 0";
	EXPECT_TRUE(vu1Thread.xgkickSemaphore.WaitWithoutYield(0)) << "one post per program";
	EXPECT_FALSE(vu1Thread.xgkickSemaphore.WaitWithoutYield(0));
}

TEST_F(MtvuThreadTest, ExecuteKeepsThePcForMinusOneAndStoresTopAndItop)
{
	Program p;
	p.pair(NOP(), XTOP(vi(1))).pair(NOP(), XITOP(vi(2)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	p.loadInto(VU1.microMem, 0x100);
	// The queued address 0xFFFFFFFF means keep this PC. Four pairs of 8 bytes then run from 0x100,
	// the last one after the E bit, ending at 0x120.
	VU1.VI[REG_MICRO_PC].UL[0] = 0x100;
	vu1Thread.QueueExecute(0xFFFFFFFF, 0x123, 0x45);
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(VU1.VI[1].UL[0], 0x123u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0x45u);
	EXPECT_EQ(vu1Thread.Top(), 0x123u);
	EXPECT_EQ(Pc(1), 0x120u);
}

TEST_F(MtvuThreadTest, MemoryWritesWrapAtTheMemorysSize)
{
	std::vector<u8> data(32);
	for (size_t n = 0; n < data.size(); ++n)
		data[n] = static_cast<u8>(n + 1);
	// 16 of the 32 bytes fit below 0x4000 and the other 16 go to offset 0. In the micro write
	// 0x7FF8 wraps to 0x3FF8, where 8 bytes fit and 8 go to 0.
	vu1Thread.WriteDataMem(0x3FF0, data.data(), 32);
	vu1Thread.WriteMicroMem(0x7FF8, data.data(), 16);
	vu1Thread.KickStart();
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(std::memcmp(VU1.dataMem + 0x3FF0, data.data(), 16), 0);
	EXPECT_EQ(std::memcmp(VU1.dataMem, data.data() + 16, 16), 0) << "the rest from offset 0";
	EXPECT_EQ(std::memcmp(VU1.microMem + 0x3FF8, data.data(), 8), 0) << "0x7FF8 is 0x3FF8";
	EXPECT_EQ(std::memcmp(VU1.microMem, data.data() + 8, 8), 0);
	ASSERT_EQ(engine.cleared.size(), 1u);
	EXPECT_EQ(engine.cleared[0], (std::pair<u32, u32>{0x7FF8, 16}));
}

TEST_F(MtvuThreadTest, WritesDoNotWakeTheWorkerAndAFiveByteWriteTakesTwoDataWords)
{
	vu1Thread.WaitUntilIdle();
	const u32 before = vu1Thread.WritePos();
	const u8 five[5] = {1, 2, 3, 4, 5};
	vu1Thread.WriteMicroMem(0, five, 5);
	EXPECT_EQ((vu1Thread.WritePos() - before) & MtvuThread::RingMask, 5u) << "3 command words and 2 data words";
	const u32 col[4] = {1, 2, 3, 4}, row[4] = {5, 6, 7, 8};
	vu1Thread.WriteCol(col);
	vu1Thread.WriteRow(row);
	// WriteCol and WriteRow take 5 words each, one command word and four values: 5 + 5 + 5 = 15.
	EXPECT_EQ((vu1Thread.WritePos() - before) & MtvuThread::RingMask, 15u);
	EXPECT_NE(vu1Thread.ReadPos(), vu1Thread.WritePos()) << "nothing woke the worker";
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(vu1Thread.ReadPos(), vu1Thread.WritePos());
	u32 copy[8];
	std::memcpy(copy, vu1Thread.vif, 32);
	EXPECT_EQ(copy[0], 5u) << "ROW at the start of the state";
	EXPECT_EQ(copy[4], 1u) << "COL after it";
	EXPECT_EQ(VU1.microMem[4], 5);
}

TEST_F(MtvuThreadTest, UnpacksRunOnTheWorkersCopies)
{
	u8 state[MtvuThread::UnpackStateSize] = {};
	state[0] = 0x40; // tagAddr
	u32 regs[MtvuThread::VifRegistersSize / 4] = {};
	regs[0] = 0x1234; // STAT
	const u32 data[3] = {0xAABBCCDD, 2, 3};
	vu1Thread.VifUnpack(state, regs, data, 12);
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(worker.unpackSizes, (std::vector<u32>{12}));
	EXPECT_EQ(worker.unpackFirstWord, (std::vector<u32>{0xAABBCCDD}));
	EXPECT_EQ(worker.unpackTagAddr, 0x40u);
	EXPECT_EQ(worker.unpackRegister0, 0x1234u);
}

TEST_F(MtvuThreadTest, ACommandCrossingTheRingEndIsPrecededByAWrap)
{
	std::vector<u8> block(VuMemory::Vu1DataSize);
	const u32 perCommand = block.size() / 4 + 3;
	// Fill the ring to just before its end, then one more command: it goes to word 0.
	u32 written = 0;
	// A command that ends exactly at RingWords still fits, so the loop stops at the first one that
	// would cross the end.
	for (u32 n = 0; (vu1Thread.WritePos() + perCommand) <= MtvuThread::RingWords; ++n)
	{
		std::fill(block.begin(), block.end(), static_cast<u8>(n));
		vu1Thread.WriteDataMem(0, block.data(), static_cast<u32>(block.size()));
		if ((n & 63) == 0)
			vu1Thread.KickStart();
		++written;
	}
	const u32 beforeWrap = vu1Thread.WritePos();
	std::fill(block.begin(), block.end(), 0xEE);
	vu1Thread.WriteDataMem(0, block.data(), static_cast<u32>(block.size()));
	EXPECT_EQ(vu1Thread.WritePos(), perCommand)
		<< "written from word 0 after " << written << " commands from " << beforeWrap;
	vu1Thread.KickStart();
	vu1Thread.WaitUntilIdle();
	EXPECT_EQ(VU1.dataMem[0x3FFF], 0xEE);
	EXPECT_EQ(vu1Thread.ReadPos(), perCommand);
}

TEST_F(MtvuThreadTest, TheChargeIsTheAverageOfTheLastFourRunsCappedAt3000)
{
	struct Case
	{
		u32 runs[4];
		u8 steal;
		u32 charged;
	};
	// The average is capped before the steal level multiplies it: 4000 becomes 3000, times 2 is
	// 6000. 1000 / 4 gives 250, and 1001 / 4 is cut to 250 too, so level 3 charges 750.
	const Case cases[] = {
		{{4000, 4000, 4000, 4000}, 2, 6000},
		{{4000, 4000, 4000, 4000}, 0, 0},
		{{100, 200, 300, 400}, 1, 250},
		{{100, 200, 300, 401}, 3, 750},
	};
	for (const Case& c : cases)
	{
		// The worker puts its own run into vuCycles, so the previous program must have finished
		// before the history is overwritten.
		vu1Thread.WaitUntilIdle();
		EmuConfig.Speedhacks.VUCycleSteal = c.steal;
		for (u32 n = 0; n < 4; ++n)
			vu1Thread.vuCycles[n].store(c.runs[n]);
		// A program that ends at once, so the history changes only after the charge.
		const u32 endNow[4] = {0, (1u << 30) | 0x2FF, 0x8000033C, 0x2FF};
		std::memcpy(VU1.microMem, endNow, sizeof(endNow));
		cpuRegs.cycle = 1000;
		vu1Thread.QueueExecute(0, 0, 0);
		EXPECT_EQ(cpuRegs.cycle, 1000 + c.charged) << c.runs[0] << " steal " << int(c.steal);
	}
	vu1Thread.WaitUntilIdle();
	cpuRegs.cycle = 0;
}
} // namespace
