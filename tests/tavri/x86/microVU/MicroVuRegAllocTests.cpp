// The register allocator, its code run on the bench against VU0's register file: what it loads, what it stores
// and when, which entry it gives up, and how copies of one register are merged.

#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuRegAlloc.h"

#include "JitBench.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <array>

using namespace x86Emitter;

namespace
{
using Vec = std::array<u32, 4>;

// Raw lane bits from VU0's register file in memory. A value that the allocator still holds in an
// XMM register does not show here, which is how the tests tell a stored value from a cached one.
Vec VF(int reg)
{
	return {VU0.VF[reg].UL[0], VU0.VF[reg].UL[1], VU0.VF[reg].UL[2], VU0.VF[reg].UL[3]};
}
void SetVF(int reg, const Vec& v)
{
	for (int i = 0; i < 4; ++i)
		VU0.VF[reg].UL[i] = v[i];
}
// The same four lanes, but as the XMM register held them when the bench run finished.
Vec Xmm(const jitbench::Regs& r, const x86RegXMM& x)
{
	return {r.xmm[x.Id][0], r.xmm[x.Id][1], r.xmm[x.Id][2], r.xmm[x.Id][3]};
}

// Aligned because MOVAPS faults on an address that is not a multiple of 16. The four lanes differ,
// so a value stored into the wrong lane is noticed.
alignas(16) const u32 kNew[4] = {0x100, 0x200, 0x300, 0x400};

// Seeds each register with values that name their place: lane l of VF r holds 0x1000 + r * 16 + l,
// so VF5's y lane is 0x1051. VF0 gets its constant instead, with 1.0 in w.
class MicroVuRegAllocTest : public mvutest::MicroVuSse41Test
{
protected:
	void SetUp() override
	{
		MicroVuSse41Test::SetUp();
		// GTEST_SKIP in the base only returns from the base's SetUp, so the skip has to be checked
		// again here.
		if (IsSkipped())
			return;
		for (int r = 0; r < 32; ++r)
			SetVF(r, {0x1000u + r * 16, 0x1001u + r * 16, 0x1002u + r * 16, 0x1003u + r * 16});
		SetVF(0, {0, 0, 0, 0x3f800000});
		for (int l = 0; l < 4; ++l)
			VU0.ACC.UL[l] = 0xacc0 + l;
		VU0.VI[REG_I].UL[0] = 0x40490fdb;
	}

	// The new value written into a register the way an op would write its result.
	static void Write(const x86RegXMM& x) { EmitMovapsLoad(Simd::MOVAPS, x, ptr128[kNew]); }

	MicroVuRegAlloc ra{0};
};

TEST_P(MicroVuRegAllocTest, AReadOfACachedRegisterLoadsNothing)
{
	x86RegXMM first, second;
	std::vector<u8> again;
	const jitbench::Regs out = bench.Run({},
										 [&]
										 {
											 first = ra.allocReg(5);
											 ra.clearNeeded(first);
											 // The bytes between this position and the one after
											 // the second request are all the code that request
											 // emitted; none means no load.
											 u8* const before = EmitPtr;
											 second = ra.allocReg(5);
											 again.assign(before, EmitPtr);
											 ra.clearNeeded(second);
										 });
	EXPECT_EQ(first, second);
	EXPECT_TRUE(again.empty()) << "the second request hits the clean entry";
	EXPECT_EQ(Xmm(out, first), VF(5));
	EXPECT_EQ(ra.entry(first.Id).reg, 5);
	EXPECT_EQ(ra.entry(first.Id).xyzw, 0);
}

TEST_P(MicroVuRegAllocTest, ASingleLaneWriteLivesInLaneXAndStoresOnlyItsLane)
{
	struct Case
	{
		int mask;
		int lane;
	};
	// The mask has x in its highest bit, so lane l is 8 >> l. For mask 4, VF5's y (0x1051) arrives
	// in lane x, 0x100 is written over it, and VF6 ends as {0x61, 0x100, 0x63, 0x64}.
	for (const Case c : {Case{8, 0}, Case{4, 1}, Case{2, 2}, Case{1, 3}})
	{
		SCOPED_TRACE(c.mask);
		// SetVF changes memory behind the allocator's back, so entries from the previous mask must
		// be gone first.
		ra.reset();
		SetVF(6, {0x61, 0x62, 0x63, 0x64});
		const Vec before5 = VF(5);
		x86RegXMM reg;
		const jitbench::Regs out =
			bench.Run({},
					  [&]
					  {
						  reg = ra.allocReg(5, 6, c.mask); // read VF5's lane into lane x, to be written to VF6
						  // Saves the loaded value before the next instruction overwrites it.
						  EmitMovapsRegReg(Simd::MOVAPS, xmm7, reg);
						  // MOVSS from memory zeroes the upper lanes, so a store of more than the
						  // one lane would spoil VF6's other values.
						  EmitMovPairLoad(Simd::MOVSS, reg, ptr32[kNew]);
						  ra.clearNeeded(reg);
					  });
		EXPECT_EQ(out.xmm[7][0], before5[c.lane]) << "loaded into lane x";
		Vec want = {0x61, 0x62, 0x63, 0x64};
		want[c.lane] = kNew[0];
		EXPECT_EQ(VF(6), want);
		EXPECT_EQ(ra.entry(reg.Id).reg, -1) << "a partial entry is dropped once stored";
	}
}

TEST_P(MicroVuRegAllocTest, AnAddToLaneXStoresLaneXOnly)
{
	const Vec before = VF(5);
	bench.Run({},
			  [&]
			  {
				  const x86RegXMM fs = ra.allocReg(5, 5, 8);
				  EmitSimdOpRegMem(Simd::ADD.SS, fs, ptr32[kNew]);
				  ra.clearNeeded(fs);
				  ra.flushAll();
			  });
	const Vec after = VF(5);
	// Both operands are denormal floats: 0x1050 + 0x100 gives 0x1150, or 0 where denormals are
	// flushed. Either way lane x changes, so the test does not depend on the host's MXCSR.
	EXPECT_NE(after[0], before[0]);
	EXPECT_EQ(after[1], before[1]);
	EXPECT_EQ(after[2], before[2]);
	EXPECT_EQ(after[3], before[3]);
}

TEST_P(MicroVuRegAllocTest, VfZeroIsNeverStored)
{
	jitbench::Regs out =
		bench.Run({},
				  [&]
				  {
					  const x86RegXMM a = ra.allocReg(0, 0, 15);
					  Write(a);
					  ra.clearNeeded(a);
					  const x86RegXMM b = ra.allocReg(0, 0, 6); // no w lane: nothing is loaded, the register is cleared
					  EmitMovapsRegReg(Simd::MOVAPS, xmm7, b);
					  ra.clearNeeded(b);
					  ra.flushAll();
				  });
	EXPECT_EQ(VF(0), (Vec{0, 0, 0, 0x3f800000}));
	EXPECT_EQ(Xmm(out, xmm7), (Vec{0, 0, 0, 0}));
	for (int i = 0; i < MicroVuRegAlloc::EntryCount; ++i)
		EXPECT_EQ(ra.entry(i).reg, -1);
}

TEST_P(MicroVuRegAllocTest, TheLeastRecentlyUsedEntryIsStoredBeforeItIsReused)
{
	x86RegXMM regs[7];
	x86RegXMM eighth;
	bench.Run({},
			  [&]
			  {
				  for (int i = 0; i < 7; ++i)
				  {
					  // With all four lanes dirty the entry survives clearNeeded and its store is
					  // put off; a partial one would be stored and dropped at once.
					  regs[i] = ra.allocReg(i + 1, i + 1, 15);
					  Write(regs[i]);
					  ra.clearNeeded(regs[i]); // fully dirty: stays cached
				  }
				  const x86RegXMM again = ra.allocReg(1); // VF1 becomes the most recent
				  ra.clearNeeded(again);
				  eighth = ra.allocReg(20);
				  ra.clearNeeded(eighth);
			  });
	EXPECT_EQ(eighth, regs[1]) << "VF2 was the oldest";
	EXPECT_EQ(VF(2), (Vec{kNew[0], kNew[1], kNew[2], kNew[3]})) << "stored before the entry was reused";
	// No flushAll ran, so memory still shows the seeds of the registers that were not given up.
	for (int r : {1, 3, 4, 5, 6, 7})
		EXPECT_EQ(VF(r)[0], 0x1000u + r * 16) << "VF" << r << " still waits in its register";
	EXPECT_EQ(ra.entry(eighth.Id).reg, 20);
}

TEST_P(MicroVuRegAllocTest, OnEqualCountsTheLaterEntryGoes)
{
	bench.Run({},
			  [&]
			  {
				  const x86RegXMM a = ra.allocReg(5);
				  ra.clearNeeded(a);
				  // A cloned write: the hit and the copy share the allocation stamp.
				  const x86RegXMM b = ra.allocReg(5, 6, 15, true);
				  ASSERT_NE(a, b);
				  ASSERT_EQ(ra.entry(a.Id).count, ra.entry(b.Id).count);
				  ra.clearNeeded(b);
				  // Five more registers fill the seven entries, so findFreeReg has to choose one
				  // to give up, and these five are all newer than a and b.
				  for (int r = 10; r < 15; ++r)
					  ra.clearNeeded(ra.allocReg(r));
				  EXPECT_EQ(ra.findFreeReg(), b.Id);
			  });
}

TEST_P(MicroVuRegAllocTest, IIsLoadedFromItsSlotAndBroadcast)
{
	x86RegXMM whole, single;
	const jitbench::Regs out =
		bench.Run({},
				  [&]
				  {
					  whole = ra.allocReg(MicroVuRegAlloc::RegI);
					  single = ra.allocReg(MicroVuRegAlloc::RegI, 0, 4); // a private single-lane copy: lane x only
					  ra.clearNeeded(whole);
					  ra.clearNeeded(single);
				  });
	EXPECT_EQ(Xmm(out, whole), (Vec{0x40490fdb, 0x40490fdb, 0x40490fdb, 0x40490fdb}));
	EXPECT_EQ(out.xmm[single.Id][0], 0x40490fdbu);
	ra.forgetI();
	for (int i = 0; i < MicroVuRegAlloc::EntryCount; ++i)
		EXPECT_NE(ra.entry(i).reg, MicroVuRegAlloc::RegI);
}

TEST_P(MicroVuRegAllocTest, WriteBackKeepsAFullEntryCleanAndDropsAPartialOne)
{
	x86RegXMM full, partial;
	bench.Run({},
			  [&]
			  {
				  full = ra.allocReg(8, 8, 15);
				  Write(full);
				  // Mask 5 is y and w. With more than one lane the values stay in their own lanes,
				  // so VF9 takes kNew[1] and kNew[3] and keeps its x and z.
				  partial = ra.allocReg(9, 9, 5);
				  Write(partial);
				  ra.writeBackReg(full);
				  ra.writeBackReg(partial);
				  ra.clearNeeded(full);
				  ra.clearNeeded(partial);
			  });
	EXPECT_EQ(ra.entry(full.Id).reg, 8);
	EXPECT_EQ(ra.entry(full.Id).xyzw, 0);
	EXPECT_EQ(ra.entry(partial.Id).reg, -1);
	EXPECT_EQ(VF(8), (Vec{kNew[0], kNew[1], kNew[2], kNew[3]}));
	EXPECT_EQ(VF(9), (Vec{0x1090, kNew[1], 0x1092, kNew[3]}));
}

TEST_P(MicroVuRegAllocTest, FlushAllStoresEverythingAndFreesEveryEntry)
{
	bench.Run({},
			  [&]
			  {
				  ra.clearNeeded(ra.allocReg(3));
				  const x86RegXMM acc = ra.allocReg(MicroVuRegAlloc::RegAcc, MicroVuRegAlloc::RegAcc, 15);
				  Write(acc);
				  ra.clearNeeded(acc);
				  const x86RegXMM y = ra.allocReg(4, 4, 2);
				  Write(y);
				  // The entries differ on purpose: VF3 is clean, ACC is dirty but released, and
				  // VF4 is dirty and still needed. flushAll has to free all of them and clear the
				  // needed mark too.
				  ra.flushAll();
			  });
	for (int i = 0; i < MicroVuRegAlloc::EntryCount; ++i)
	{
		EXPECT_EQ(ra.entry(i).reg, -1);
		EXPECT_EQ(ra.entry(i).isNeeded, 0);
	}
	EXPECT_EQ(VU0.ACC.UL[2], kNew[2]);
	EXPECT_EQ(VF(4), (Vec{0x1040, 0x1041, kNew[0], 0x1043})) << "the single lane z from lane x";
}

TEST_P(MicroVuRegAllocTest, ADirtySingleLaneCopyMergesIntoItsLane)
{
	// A clean full copy of VF5 and a private copy written in lane y only: releasing the second merges its value,
	// which sits in lane x of its register, into lane y of the first.
	bench.Run({},
			  [&]
			  {
				  const x86RegXMM clean = ra.allocReg(5);
				  ra.clearNeeded(clean);
				  // The last argument asks for a separate register although VF5 is cached and
				  // clean.
				  const x86RegXMM y = ra.allocReg(5, 5, 4, true);
				  EXPECT_NE(clean, y);
				  EmitMovPairLoad(Simd::MOVSS, y, ptr32[kNew]);
				  ra.clearNeeded(y);
				  EXPECT_EQ(ra.entry(y.Id).reg, -1);
				  // The merged entry counts as dirty in all four lanes although only y changed;
				  // storing it whole is right because its other lanes still equal memory.
				  EXPECT_EQ(ra.entry(clean.Id).xyzw, 15);
				  ra.flushAll();
			  });
	EXPECT_EQ(VF(5), (Vec{0x1050, kNew[0], 0x1052, 0x1053}));
}

TEST_P(MicroVuRegAllocTest, AnEighthNeededRegisterStopsCompilation)
{
	// This style runs the test binary again for the child instead of going on in a forked copy of
	// this process.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The message names the unit and the pair.
	EXPECT_EXIT(
		{
			InstallStderrConsole();
			microVu0.iPC = 0x30; // the pair at 0xc0
			bench.EmitOnly(
				[&]
				{
					// None of these is released, so after seven the allocator has no entry it may
					// give up. Should the eighth succeed, the exit(0) below ends the child
					// normally and the expected SIGABRT is missing.
					for (int i = 0; i < 8; ++i)
						ra.allocTemp();
				});
			std::exit(0);
		},
		testing::KilledBySignal(SIGABRT), "microVU0: allocReg\\(\\) found no free XMM register \\[00c0\\]");
}

INSTANTIATE_TEST_SUITE_P(Sse41, MicroVuRegAllocTest, testing::Values(true, false), &MicroVuRegAllocTest::Name);
} // namespace
