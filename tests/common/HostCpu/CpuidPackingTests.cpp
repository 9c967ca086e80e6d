/*
 * Feeds hand-made CPUID register snapshots to HostCpuInfo and checks the vendor, the signature
 * fields and the packed feature words, so these results do not depend on the machine that runs the
 * tests. Three fixtures describe whole processors; a test copies one, or starts from a blank
 * snapshot, changes a register and lets From decode it. IdentifyRunsOnce uses no snapshot and
 * calls Identify directly. The closing tests cover the MXCSR mask, where the global value has to
 * be saved and put back.
 */
#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// Leaf 0 spreads the vendor name over EBX, EDX and ECX in that order, so "GenuineIntel" is stored
// as "Genu", "ineI" and "ntel". The parameter type admits only arrays of 13 characters: 12 letters
// and a terminator, which is not copied.
CpuidResult VendorLeaf(u32 max_leaf, const char (&vendor)[13])
{
	CpuidResult r;
	r.eax = max_leaf;
	std::memcpy(&r.ebx, vendor + 0, 4);
	std::memcpy(&r.edx, vendor + 4, 4);
	std::memcpy(&r.ecx, vendor + 8, 4);
	return r;
}

// The brand text fills three leaves of 16 bytes, each in the order EAX, EBX, ECX, EDX. Shorter
// text is padded with zeros from the buffer; text of 48 bytes or more is cut there and leaves no
// terminator.
void SetBrand(CpuidSnapshot& s, const char* text)
{
	char buffer[48] = {};
	std::memcpy(buffer, text, std::min(std::strlen(text), sizeof(buffer)));
	for (int i = 0; i < 3; ++i)
	{
		std::memcpy(&s.Brand[i].eax, buffer + i * 16 + 0, 4);
		std::memcpy(&s.Brand[i].ebx, buffer + i * 16 + 4, 4);
		std::memcpy(&s.Brand[i].ecx, buffer + i * 16 + 8, 4);
		std::memcpy(&s.Brand[i].edx, buffer + i * 16 + 12, 4);
	}
}

// A Sandy Bridge desktop part, OS with AVX state enabled.
CpuidSnapshot IntelFixture()
{
	CpuidSnapshot s;
	s.Leaf0 = VendorLeaf(0xD, "GenuineIntel");
	s.Leaf1 = {0x000206A7, 0x01100800, 0x1FBAE3FF, 0xBFEBFBFF};
	s.Ext0 = {0x80000008, 0, 0, 0};
	s.Ext1 = {0, 0, 0x00000001, 0x28100800};
	SetBrand(s, "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz");
	// XCR0 bits 0, 1 and 2: the OS saves x87, SSE and YMM state. Without bits 1 and 2 the AVX
	// feature bit would not count.
	s.Xcr0Low = 0x7;
	return s;
}

// A Phenom II: SSE4a and 3DNow!, HTT reporting cores, no AVX.
CpuidSnapshot AmdFixture()
{
	CpuidSnapshot s;
	s.Leaf0 = VendorLeaf(0x5, "AuthenticAMD");
	s.Leaf1 = {0x00100F42, 0x00040800, 0x00802009, 0x178BFBFF};
	s.Ext0 = {0x8000001B, 0, 0, 0};
	s.Ext1 = {0x00100F42, 0, 0x000037FF, 0xEFD3FBFF};
	SetBrand(s, "AMD Phenom(tm) II X4 940 Processor");
	return s;
}

// A VIA Nano: a third vendor with SSSE3, HTT not set, extended leaves up to 0x80000006.
CpuidSnapshot ViaFixture()
{
	CpuidSnapshot s;
	s.Leaf0 = VendorLeaf(0xA, "CentaurHauls");
	s.Leaf1 = {0x000006F2, 0, 0x00000201, 0xAFC9FBFF};
	s.Ext0 = {0x80000006, 0, 0, 0};
	s.Ext1 = {0, 0, 0x00000001, 0x20100000};
	SetBrand(s, "VIA Nano Processor U2250@1.6+GHz");
	return s;
}

HostCpuInfo From(const CpuidSnapshot& s)
{
	HostCpuInfo info{};
	info.IdentifyFrom(s);
	return info;
}

TEST(CpuidPacking, VendorsAndSignatures)
{
	struct Case
	{
		CpuidSnapshot regs;
		s32 vendor;
		const char* vendor_name;
		const char* brand;
		s32 family, model, stepping;
	};
	// Family, model and stepping are the plain four-bit fields of the signature in leaf 1 EAX,
	// with the extended fields left out. 0x000206A7 gives stepping 7, model 0xA and family 6, and
	// its extended model 2 does not show up.
	const Case cases[] = {
		{IntelFixture(), 0, "GenuineIntel", "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz", 6, 0xA, 7},
		{AmdFixture(), 1, "AuthenticAMD", "AMD Phenom(tm) II X4 940 Processor", 0xF, 4, 2},
		{ViaFixture(), 2, "CentaurHauls", "VIA Nano Processor U2250@1.6+GHz", 6, 0xF, 2},
	};
	for (const Case& c : cases)
	{
		const HostCpuInfo info = From(c.regs);
		EXPECT_TRUE(info.Identified);
		EXPECT_EQ(info.VendorIndex, c.vendor) << c.vendor_name;
		EXPECT_STREQ(info.VendorName, c.vendor_name);
		EXPECT_STREQ(info.BrandName, c.brand);
		EXPECT_EQ(info.Family, c.family) << c.vendor_name;
		EXPECT_EQ(info.Model, c.model) << c.vendor_name;
		EXPECT_EQ(info.Stepping, c.stepping) << c.vendor_name;
		EXPECT_EQ(info.Type, 0);
		EXPECT_EQ(info.StdFeaturesEdx, c.regs.Leaf1.edx);
		EXPECT_EQ(info.StdFeaturesEcx, c.regs.Leaf1.ecx);
		EXPECT_EQ(info.ExtFeaturesEdx, c.regs.Ext1.edx);
		EXPECT_EQ(info.ExtFeaturesEcx, c.regs.Ext1.ecx);
	}
}

TEST(CpuidPacking, FeatureWordsOfTheFixtures)
{
	const HostCpuInfo intel = From(IntelFixture());
	EXPECT_TRUE(intel.HasTSC() && intel.HasMMX() && intel.HasSSE() && intel.HasSSE2() && intel.HasHTT());
	EXPECT_TRUE(intel.HasSSE3() && intel.HasSSSE3() && intel.HasSSE4_1() && intel.HasSSE4_2());
	EXPECT_TRUE(intel.HasAVX());
	EXPECT_FALSE(intel.HasFMA());
	EXPECT_TRUE(intel.HasAMD64());
	EXPECT_FALSE(intel.HasMMX2() || intel.Has3DNOW() || intel.Has3DNOW2() || intel.HasSSE4a());
	// An exact comparison, so a stray extra flag fails here just as a missing one does.
	EXPECT_EQ(intel.Flags2, CpuFlags2::AVX | CpuFlags2::AMD64);

	const HostCpuInfo amd = From(AmdFixture());
	EXPECT_TRUE(amd.HasMMX() && amd.HasSSE() && amd.HasSSE2() && amd.HasSSE3() && amd.HasHTT());
	EXPECT_FALSE(amd.HasSSSE3() || amd.HasSSE4_1() || amd.HasSSE4_2() || amd.HasAVX());
	EXPECT_EQ(amd.Flags2,
			  CpuFlags2::MMX2 | CpuFlags2::AMD64 | CpuFlags2::E3DNOW | CpuFlags2::_3DNOW | CpuFlags2::SSE4a);

	const HostCpuInfo via = From(ViaFixture());
	EXPECT_TRUE(via.HasSSE2() && via.HasSSE3() && via.HasSSSE3());
	EXPECT_FALSE(via.HasHTT() || via.HasSSE4_1());
	EXPECT_EQ(via.Flags2, CpuFlags2::AMD64);
}

TEST(CpuidPacking, EveryStandardBitLandsWhereTheLayoutSays)
{
	// EDX bit -> Flags1 bit (-1: reserved, not kept): bits 7, 10, 20 and 31 are squeezed out.
	const int edx_target[32] = {0,  1,  2,  3,  4,  5,  6,  -1, 7,  8,  -1, 9,  10, 11, 12, 13,
								14, 15, 16, 17, -1, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, -1};
	// The named flags read the packed bits: MMX is EDX 23, SSE 25, SSE2 26, HTT 28.
	const struct
	{
		int edxBit;
		bool (HostCpuInfo::*has)() const;
	} named[] = {{23, &HostCpuInfo::HasMMX},
				 {25, &HostCpuInfo::HasSSE},
				 {26, &HostCpuInfo::HasSSE2},
				 {28, &HostCpuInfo::HasHTT}};
	// Each flag is tried with its EDX bit alone and then with all the other bits set, so a getter
	// that reads a neighbouring bit fails one of the two checks.
	for (const auto& n : named)
	{
		CpuidSnapshot s;
		// The highest leaf must be at least 1, or the leaf 1 registers would be ignored and read
		// as zero.
		s.Leaf0 = VendorLeaf(1, "GenuineIntel");
		s.Leaf1.edx = 1u << n.edxBit;
		const HostCpuInfo info = From(s);
		EXPECT_TRUE((info.*n.has)()) << "EDX bit " << n.edxBit;
		s.Leaf1.edx = ~(1u << n.edxBit);
		const HostCpuInfo without = From(s);
		EXPECT_FALSE((without.*n.has)()) << "EDX bit " << n.edxBit;
	}

	for (int bit = 0; bit < 32; ++bit)
	{
		CpuidSnapshot s;
		s.Leaf0 = VendorLeaf(1, "GenuineIntel");
		s.Leaf1.edx = 1u << bit;
		// EDX bit 23 goes to bit 20, because the three dropped bits 7, 10 and 20 lie below it. A
		// target of -1 cannot be shifted by, so it is turned into an expected 0 first.
		const u32 expected = edx_target[bit] < 0 ? 0 : 1u << edx_target[bit];
		EXPECT_EQ(From(s).Flags1, expected) << "EDX bit " << bit;
	}
	for (int bit = 0; bit < 32; ++bit)
	{
		CpuidSnapshot s;
		s.Leaf0 = VendorLeaf(1, "GenuineIntel");
		s.Leaf1.ecx = 1u << bit;
		// The four kept ECX bits sit above the 28 packed EDX bits: SSE3, SSSE3, SSE4.1 and SSE4.2
		// take 28 to 31. Any other ECX bit must leave Flags1 at 0, including the AVX bit, whose
		// result belongs to Flags2.
		const u32 expected = bit == 0    ? 1u << 28
							 : bit == 9  ? 1u << 29
							 : bit == 19 ? 1u << 30
							 : bit == 20 ? 1u << 31
										 : 0;
		EXPECT_EQ(From(s).Flags1, expected) << "ECX bit " << bit;
	}
}

TEST(CpuidPacking, AvxAndFmaNeedTheOsToSaveYmmState)
{
	struct Case
	{
		bool osxsave;
		u32 xcr0_low, xcr0_high;
		bool enabled;
	};
	// XCR0 needs both bit 1 (SSE) and bit 2 (YMM): 0xE7 & 6 is 6 and passes, while 0x3 lacks bit 2
	// and 0x5 lacks bit 1. Without OSXSAVE even 0x7 does not help.
	const Case cases[] = {
		{true, 0x7, 0, true},   {true, 0x6, 0, true},  {true, 0xE7, 0, true}, {true, 0x3, 0, false}, // SSE state only
		{true, 0x5, 0, false},  {true, 0x7, 1, false}, // a high word that is not zero
		{false, 0x7, 0, false},
	};
	for (const Case& c : cases)
	{
		CpuidSnapshot s = IntelFixture();
		s.Leaf1.ecx |= 1u << 12; // FMA
		// Bit 27 is OSXSAVE, which the Intel fixture has set.
		if (!c.osxsave)
			s.Leaf1.ecx &= ~(1u << 27);
		s.Xcr0Low = c.xcr0_low;
		s.Xcr0High = c.xcr0_high;
		const HostCpuInfo info = From(s);
		EXPECT_EQ(info.HasAVX(), c.enabled) << c.osxsave << " " << c.xcr0_low << " " << c.xcr0_high;
		EXPECT_EQ(info.HasFMA(), c.enabled) << c.osxsave << " " << c.xcr0_low << " " << c.xcr0_high;
	}
}

TEST(CpuidPacking, HyperThreadingBitIsClearedOnlyForAmdWithLeaf80000008)
{
	struct Case
	{
		CpuidSnapshot regs;
		u32 highest_extended;
		bool htt_after;
	};
	// The limit that decides is the argument, not the fixture's own Ext0: the AMD fixture reports
	// 0x8000001B, yet keeps its HTT flag when 0x80000007 is passed in.
	const Case cases[] = {
		{AmdFixture(), 0x8000001B, false},
		{AmdFixture(), 0x80000008, false},
		{AmdFixture(), 0x80000007, true},
		{IntelFixture(), 0x80000008, true},
		{[]
		 {
			 // The fixture has HTT clear, so the bit is added here; otherwise the ASSERT in the
			 // loop would end the test.
			 CpuidSnapshot s = ViaFixture();
			 s.Leaf1.edx |= 1u << 28;
			 return s;
		 }(),
		 0x80000008, true},
	};
	for (const Case& c : cases)
	{
		HostCpuInfo info = From(c.regs);
		ASSERT_TRUE(info.HasHTT());
		const u32 others = info.Flags1 & ~CpuFlags1::HTT;
		info.ClearAmdHyperThreading(c.highest_extended);
		EXPECT_EQ(info.HasHTT(), c.htt_after) << info.VendorName << " " << std::hex << c.highest_extended;
		EXPECT_EQ(info.Flags1 & ~CpuFlags1::HTT, others);
	}
}

TEST(CpuidPacking, MissingLeavesReadAsZero)
{
	// Only the two leaf limits are lowered and the registers keep their Intel contents, so the
	// zeros below come from honouring the limits.
	CpuidSnapshot s = IntelFixture();
	s.Leaf0.eax = 0;         // no leaf 1
	s.Ext0.eax = 0x80000000; // no 0x80000001
	const HostCpuInfo info = From(s);
	EXPECT_EQ(info.Family, 0);
	EXPECT_EQ(info.StdFeaturesEdx, 0u);
	EXPECT_EQ(info.StdFeaturesEcx, 0u);
	EXPECT_EQ(info.ExtFeaturesEdx, 0u);
	EXPECT_EQ(info.Flags1, 0u);
	EXPECT_EQ(info.Flags2, 0u);
	EXPECT_STREQ(info.BrandName, "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz"); // read regardless
}

TEST(CpuidPacking, TypeNames)
{
	struct Case
	{
		u32 signature;
		const char* name;
	};
	// The type is in bits 12 and 13 of the signature, so steps of 0x1000 run through its four
	// values.
	const Case cases[] = {{0x0000, "Standard OEM"}, {0x1000, "Overdrive"}, {0x2000, "Dual"}, {0x3000, "Reserved"}};
	for (const Case& c : cases)
	{
		CpuidSnapshot s = IntelFixture();
		s.Leaf1.eax = c.signature | 0x6A7;
		EXPECT_EQ(From(s).GetTypeName(), wxString(c.name));
	}
	// A two-bit field cannot yield 7, so Type is set by hand to reach the fallback name.
	HostCpuInfo odd{};
	odd.Type = 7;
	EXPECT_EQ(odd.GetTypeName(), wxString(L"Unknown"));
}

TEST(CpuidPacking, IdentifyRunsOnce)
{
	HostCpuInfo info{};
	info.Identify();
	ASSERT_TRUE(info.Identified);
	info.Flags1 &= ~CpuFlags1::HTT;
	// A marker: the four-bit family field ends at 15, so a repeated detection would overwrite 99.
	info.Family = 99;
	const u32 flags1 = info.Flags1;
	const u32 flags2 = info.Flags2;
	info.Identify();
	EXPECT_EQ(info.Flags1, flags1);
	EXPECT_EQ(info.Flags2, flags2);
	EXPECT_EQ(info.Family, 99);
}

TEST(MxcsrMask, DefaultsAndTheSavedValue)
{
	// A saved mask of 0 means the default chosen by the first argument; a nonzero one wins even
	// against it. The two defaults differ only in bit 6, denormals-are-zero.
	EXPECT_EQ(MxcsrMaskFor(false, 0), 0xFFBFu);
	EXPECT_EQ(MxcsrMaskFor(true, 0), 0xFFFFu);
	EXPECT_EQ(MxcsrMaskFor(false, 0x0000FFFF), 0xFFFFu);
	EXPECT_EQ(MxcsrMaskFor(true, 0x0000FFBF), 0xFFBFu);
}

TEST(MxcsrMask, NothingWithoutSse)
{
	HostCpuInfo info = From(ViaFixture());
	info.Flags1 &= ~(CpuFlags1::SSE | CpuFlags1::SSE2);
	const u32 saved = HostMxcsrMask;
	// An arbitrary marker that has to survive, since without SSE there is no mask to detect.
	HostMxcsrMask = 0x1234;
	info.DetectMxcsrMask();
	EXPECT_EQ(HostMxcsrMask, 0x1234u);
	HostMxcsrMask = saved;
}
} // namespace
