// The unpack code generator and the per-VIF routine caches: generated code as an independent disassembler reads it,
// the one-vector routine table, the generator's report for formats without data, and the cache's keys, buckets,
// reserve and full-cache reset.

#include "VifUnpackFixture.h"

#include "EmitterTestSupport.h"

#include "ConsoleCapture.h"

#include "System/HostVmMemory.h"

#include "Utilities/Assertions.h"
#include "Utilities/VirtualMemory.h"

namespace
{
// Gives the tests below the two things they look at: the bytes emitted for an unpack and the
// number of keys a VIF has cached.
class UnpackCodegen : public VifUnpackTest
{
protected:
	// Compiles (or finds) the routine of the setup's unpack on VIF1 and returns its bytes up to the write position.
	EmitterTest::Bytes CompiledBytes(const VifUnpackSetup& s)
	{
		// The key has to be built before the lookup, which works on the key stored in the unit.
		// The returned range is a single routine only if that routine was the last one compiled;
		// for a hit on an older key it would also hold the routines compiled after it.
		BeginUnpack(s);
		const VifUnpackUnit unit = vifUnpackUnit(s.vif);
		vifBuildUnpackKey(unit, unit.nv->key);
		const u8* routine = reinterpret_cast<const u8*>(nVifGetRoutine(unit));
		return EmitterTest::Bytes(routine, static_cast<const u8*>(nVif[s.vif].writePos));
	}

	// Counts 0 for a VIF without a block table, as after nVifRelease.
	static u32 Entries(int vif) { return nVif[vif].blocks ? nVif[vif].blocks->TotalEntries() : 0; }
};

void ExpectCleanToRet(const EmitterTest::Bytes& code, const char* what)
{
	// An offset of size - 1 for the last line means that the return is a one-byte instruction and
	// that nothing follows it. The ASSERTs leave only this helper, so a caller carries on after a
	// failure.
	const std::vector<EmitterTest::DisasmLine> lines = EmitterTest::Disassemble(code);
	ASSERT_FALSE(lines.empty()) << what;
	for (const EmitterTest::DisasmLine& line : lines)
		ASSERT_EQ(line.Text.find("(bad)"), std::string::npos) << what << " at " << line.Offset << ": " << line.Text;
	EXPECT_EQ(lines.back().Text, "ret") << what;
	EXPECT_EQ(lines.back().Offset, code.size() - 1) << what;
}

TEST_F(UnpackCodegen, ObjdumpReadsCompiledRoutinesCleanlyUpToTheirReturn)
{
	for (bool sse41 : {true, false})
	{
		if (sse41 && !HostHasSse41())
			continue;
		SetHostSse41(sse41);
		VifUnpackSetup s;
		// The mask uses all four two-bit codes: its low byte 0x27 reads 3, 1, 2, 0 from the lowest
		// bits up. A num of 0 stands for 256 vectors.
		s.cmd = 0x7E; // V4-8 with the mask
		s.num = 0;
		s.cl = 4, s.wl = 2;
		s.mode = 2;
		s.mask = 0x1B6C9E27;
		const EmitterTest::Bytes masked = CompiledBytes(s);
		ExpectCleanToRet(masked, sse41 ? "masked V4-8, SSE4.1" : "masked V4-8, SSE2");

		VifUnpackSetup v45;
		v45.cmd = 0x6F;
		v45.num = 40;
		const EmitterTest::Bytes plain = CompiledBytes(v45);
		ExpectCleanToRet(plain, sse41 ? "V4-5, SSE4.1" : "V4-5, SSE2");
		// 40 plain stores rotate through all eight registers; displacements stay one byte.
		const std::vector<EmitterTest::DisasmLine> lines = EmitterTest::Disassemble(plain);
		// 0xf0 is 240 bytes, or 15 vectors, while 40 vectors take 640 bytes, so the pointer must
		// move more than once. rfind with position 0 matches only at the start of the text, and
		// each match adds 1.
		int adds = 0;
		for (const EmitterTest::DisasmLine& line : lines)
			adds += line.Text.rfind("add ecx,0xf0", 0) == 0;
		EXPECT_GE(adds, 2);
		bool usedXmm7 = false;
		for (const EmitterTest::DisasmLine& line : lines)
			usedXmm7 |= line.Text.find("xmm7") != std::string::npos;
		EXPECT_TRUE(usedXmm7);
	}
}

TEST_F(UnpackCodegen, TheOneVectorTableHasNoRoutinesForFormatsWithoutData)
{
	for (bool sse41 : {false, true})
	{
		if (sse41 && !HostHasSse41())
			continue;
		SetHostSse41(sse41);
		// Generated again after the switch, so that the entries checked below belong to the
		// instruction set just chosen.
		VifUnpackSSE_GenerateAll();
		const CodeCacheReserve* reserve = VifUnpackSSE_Reserve();
		ASSERT_NE(reserve, nullptr);
		EXPECT_EQ(reserve->GetName(), L"VIF SSE-optimized Unpacking Functions");
		EXPECT_EQ(reserve->GetReserveSizeInBytes(), 0x10000u);
		EXPECT_EQ(reserve->GetProfilerName(), L"iVIF-SSE");
		for (u32 usn = 0; usn < 2; ++usn)
			for (u32 m = 0; m < 2; ++m)
				for (u32 format = 0; format < 16; ++format)
					for (u32 row = 0; row < 4; ++row)
					{
						const UnpackSseFn fn = vifSseRoutine(usn, m, format, row);
						// An invalid format must have a null entry in each of its usn, m and row
						// combinations, not just in some.
						if (!vifFormatIsValid(format))
						{
							EXPECT_EQ(fn, nullptr) << format;
							continue;
						}
						ASSERT_NE(fn, nullptr) << format;
						const uptr at = reinterpret_cast<uptr>(fn);
						EXPECT_TRUE(at >= reinterpret_cast<uptr>(reserve->GetPtr()) &&
									at < reinterpret_cast<uptr>(reserve->GetPtrEnd()));
						if (!sse41)
						{
							EXPECT_EQ(at % 16, 0u) << "routines start on 16 bytes without SSSE3";
						}
					}
	}
}

TEST_F(UnpackCodegen, AOneVectorRoutineOfV4_5WritesTheFieldsAndAMaskOfThreesKeepsMemory)
{
	for (bool sse41 : {false, true})
	{
		if (sse41 && !HostHasSse41())
			continue;
		SetHostSse41(sse41);
		VifUnpackSSE_GenerateAll();
		alignas(16) u32 out[4] = {1, 2, 3, 4};
		// The first two bytes are 0x8000 in little-endian order, so only the top bit is set: the
		// three 5-bit fields give 0 and W gives 0x80. The 0xFFFF behind it would show up in the
		// lanes if the routine took the wrong halfword.
		const u8 src[20] = {0x00, 0x80, 0xFF, 0xFF};
		VifMaskTables masks = {};
		vifSseRoutine(false, false, 15, 0)(&masks, src, reinterpret_cast<u8*>(out));
		EXPECT_EQ(out[0], 0u);
		EXPECT_EQ(out[1], 0u);
		EXPECT_EQ(out[2], 0u);
		EXPECT_EQ(out[3], 0x80u);

		// MASK row 2 all 3s: the masked routine of that row leaves the destination as it was.
		VifUnpackSetup s;
		s.cmd = 0x7C;
		// Each mask row takes 8 bits, two per lane, so row 2 starts at bit 16.
		s.mask = 0xFF << 16;
		BeginUnpack(s);
		// Has to follow BeginUnpack, which puts the setup's mask in place; the routine below is
		// handed the resulting tables.
		vifBuildMaskTables(vifUnpackUnit(1));
		alignas(16) u32 kept[4] = {5, 6, 7, 8};
		const u32 data[8] = {9, 9, 9, 9};
		vifSseRoutine(false, true, 12, 2)(&nVif[1].masks, reinterpret_cast<const u8*>(data),
										  reinterpret_cast<u8*>(kept));
		EXPECT_EQ(kept[0], 5u);
		EXPECT_EQ(kept[3], 8u);
	}
}

// Owns copies of the strings, so a record stays readable after the handler has returned.
struct RecordedAssert
{
	std::wstring file, condition, message;
	std::string function;
};
// Global because the handler gets no context argument; the test clears it before use.
std::vector<RecordedAssert> g_asserts;
bool RecordAssert(const AssertOrigin& origin, const wchar_t* msg)
{
	// A null message or function name becomes an empty string, since a standard string can't be
	// built from a null pointer.
	g_asserts.push_back({origin.srcfile, origin.condition, msg ? msg : L"", origin.function ? origin.function : ""});
	return false;
}

TEST_F(UnpackCodegen, AnUnpackOfAFormatWithoutDataRaisesTheGeneratorsReportPerVector)
{
	g_asserts.clear();
	const tvAssertHandlerFn saved = tvAssertHandler;
	tvAssertHandler = RecordAssert;
	alignas(16) u8 buffer[256];
	u8* const savedPtr = x86Emitter::EmitPtr;
	x86Emitter::EmitPtr = buffer;
	for (int format : {3, 7, 11})
	{
		VifUnpackSSE_Interpreter gen(0);
		gen.xUnpack(format);
	}
	// The end is read before the emit pointer is put back. Both globals are restored ahead of the
	// checks, so a failing ASSERT can't leave the recorder or the stack buffer in use for later
	// tests.
	const u8* end = x86Emitter::EmitPtr;
	x86Emitter::EmitPtr = savedPtr;
	tvAssertHandler = saved;
	EXPECT_EQ(end, buffer) << "nothing is emitted for them";
	// An ASSERT, because the lines below index the records.
	ASSERT_EQ(g_asserts.size(), 3u);
	EXPECT_EQ(g_asserts[0].message, L"Vpu/Vif - Invalid Unpack! [3]");
	EXPECT_EQ(g_asserts[2].message, L"Vpu/Vif - Invalid Unpack! [11]");
	EXPECT_EQ(g_asserts[1].file, L"newVif_UnpackSSE");
	EXPECT_EQ(g_asserts[1].function, "VifUnpackSSE_Base::xUnpack");
	EXPECT_EQ(g_asserts[1].condition, L"false");
}

// --------------------------------------------------------------------------------------
//  The routine cache
// --------------------------------------------------------------------------------------
TEST_F(UnpackCodegen, TheSameUnpackCompilesOnce)
{
	VifUnpackSetup s;
	s.num = 5;
	const std::vector<u8> data(5 * 16 + 16, 1);
	RunUnpack(s, data);
	const u8* afterFirst = nVif[1].writePos;
	ASSERT_EQ(Entries(1), 1u);
	RunUnpack(s, data);
	EXPECT_EQ(Entries(1), 1u);
	// The entry count alone would miss a routine compiled again under the same key; an unmoved
	// write position rules that out.
	EXPECT_EQ(nVif[1].writePos, afterFirst);
}

TEST_F(UnpackCodegen, MaskIsPartOfTheKeyOnlyWhenItMatters)
{
	const std::vector<u8> data(64, 1);
	struct Case
	{
		u32 cmd, cl, wl;
		u32 entries; // after two unpacks that differ only in MASK
	};
	// Two masks give two entries when the command has its mask bit (0x7C), or when wl is above cl,
	// even without that bit (0x6C, 1, 2). Otherwise both unpacks share one routine.
	const Case cases[] = {{0x6C, 1, 1, 1}, {0x6C, 4, 2, 1}, {0x7C, 1, 1, 2}, {0x6C, 1, 2, 2}};
	for (const Case& c : cases)
	{
		// Entries would add up over the cases without this.
		nVifReset(1);
		for (u32 mask : {0u, 0x55u})
		{
			VifUnpackSetup s;
			s.cmd = c.cmd, s.num = 2, s.cl = c.cl, s.wl = c.wl, s.mask = mask;
			RunUnpack(s, data);
		}
		EXPECT_EQ(Entries(1), c.entries) << "cmd " << c.cmd << " cl " << c.cl << " wl " << c.wl;
	}
}

TEST_F(UnpackCodegen, KeysAreBucketedByNumAndType)
{
	UnpackBlockKey a = {}, b = {};
	a.num = 0; // 256
	b.num = 1;
	a.upkType = b.upkType = 0x3C;
	EXPECT_NE(HashBucket::Index(a), HashBucket::Index(b));
	// The type forms the high byte and num the low one, so 256 vectors, stored as 0, of type 0x3C
	// land in 0x3C00.
	EXPECT_EQ(HashBucket::Index(a), 0x3C00u);
	b.num = 0;
	b.cl = 7; // the rest of the key shares the bucket
	EXPECT_EQ(HashBucket::Index(a), HashBucket::Index(b));
}

TEST_F(UnpackCodegen, ALongBucketIsReportedWhenTheDeveloperLogIsOn)
{
	ConsoleCapture capture;
	const bool saved = DevelLogEnabled;
	DevelLogEnabled = true;
	const std::vector<u8> data(64, 1);
	// The five keys differ only in cl, so all fall into bucket 0x0c01: type 0x0c, num 1. The line
	// naming 4 programs must appear once, and the fifth key must not repeat it.
	for (u32 cl = 1; cl <= 5; ++cl)
	{
		VifUnpackSetup s;
		s.num = 1, s.cl = cl, s.wl = 1;
		RunUnpack(s, data);
	}
	DevelLogEnabled = saved;
	EXPECT_EQ(Entries(1), 5u);
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "recVifUnpk: Bucket 0x0c01 has 4 micro-programs"), 1);
}

TEST_F(UnpackCodegen, ASpanPastTheEndIsCompiledAndCachedButTheLoopWritesIt)
{
	VifUnpackSetup s;
	s.vif = 0, s.num = 3, s.addr = 0xFE;
	std::vector<u8> data(3 * 16 + 16);
	for (u32 i = 0; i < 12; ++i)
		std::memcpy(&data[i * 4], &i, 4);
	// The normal data pass of a wrapping span runs the loops; the key is compiled all the same.
	RunUnpack(s, data);
	// The source words count up from 0, so lane X of vector n is 4n. VU0 has 256 vectors: the span
	// fills 0xFE and 0xFF, then wraps to 0, and vector 1 keeps the fill.
	EXPECT_EQ(Vector(0, 0xFE)[0], 0u);
	EXPECT_EQ(Vector(0, 0xFF)[0], 4u);
	EXPECT_EQ(Vector(0, 0)[0], 8u);
	EXPECT_EQ(Vector(0, 1)[0], Fill);
	EXPECT_EQ(Entries(0), 1u);
}

TEST_F(UnpackCodegen, TheReserveHasItsNameSizeAndPreferredPlace)
{
	nVifReserve(0);
	nVifReserve(1);
	for (int vif = 0; vif < 2; ++vif)
	{
		ASSERT_TRUE(nVif[vif].reserve);
		EXPECT_EQ(nVif[vif].reserve->GetName(), wxString::Format(L"VIF%d Unpack Recompiler Cache", vif));
		// 8 MB, well within the 32 MB between the two preferred addresses below.
		EXPECT_EQ(nVif[vif].reserve->GetReserveSizeInBytes(), 8u << 20);
#if !defined(__SANITIZE_ADDRESS__)
		// Under AddressSanitizer its shadow memory holds these addresses and the reserves go elsewhere.
		EXPECT_EQ(nVif[vif].reserve->GetPtr(), reinterpret_cast<void*>(vif ? 0x38000000 : 0x36000000));
#endif
	}
	nVifRelease(1);
	EXPECT_FALSE(nVif[1].reserve);
	EXPECT_FALSE(nVif[1].blocks);
	// The next unpack finds no cache and makes one.
	VifUnpackSetup s;
	const std::vector<u8> data = SourceBytes<u32>({1, 2, 3, 4});
	RunUnpack(s, data);
	EXPECT_TRUE(nVif[1].reserve);
	EXPECT_EQ(Vector(1, 0)[3], 4u);
}

TEST_F(UnpackCodegen, AFullCacheIsEmptiedAndTheUnpackInHandCompiledAgain)
{
	nVifRelease(1);
	// The size is set between release and reserve so that the new reserve is made with it. A 1 MB
	// cache is meant to fill within the 765 keys (3 modes, 255 counts) tried below.
	nVif[1].cacheSizeMb = 1;
	nVifReserve(1);
	nVifReset(1);
	const u8* const start = static_cast<const u8*>(nVif[1].reserve->GetPtr());

	std::vector<u8> data(4096 + 16);
	for (u32 i = 0; i < 1024; ++i)
		std::memcpy(&data[i * 4], &i, 4);
	bool reset = false;
	u32 before = 0;
	VifUnpackSetup first;
	for (u32 mode = 0; mode < 3 && !reset; ++mode)
		for (u32 num = 1; num < 256 && !reset; ++num)
		{
			VifUnpackSetup s;
			s.num = num, s.mode = mode, s.row[0] = 1;
			if (mode == 0 && num == 1)
				first = s;
			before = Entries(1);
			// Wiping the memory keeps vectors left by an earlier pass from satisfying the check.
			std::memset(VuData(1), 0xCD, VuDataSize(1));
			RunUnpack(s, data);
			// Whatever happened to the cache, the vectors are there (MODE 2 accumulates lane Y into ROW).
			const u32 y = mode == 2 ? 2 * num * (num - 1) + num : (num - 1) * 4 + 1;
			// Only ROW's lane X is nonzero, so lane Y is the plain source word except in MODE 2,
			// where it is a running sum. For num 3 that is 1 + 5 + 9 = 15, and 2 * 3 * 2 + 3 = 15.
			ASSERT_EQ(Vector(1, num - 1)[1], y) << "mode " << mode << " num " << num;
			// Each pass brings a new key, so the count can only drop if the cache was emptied.
			reset = Entries(1) < before;
		}
	ASSERT_TRUE(reset) << "the cache never filled";
	EXPECT_EQ(Entries(1), 1u) << "only the unpack in hand is compiled after the reset";
	// Shows that the write position went back to the start along with the table.
	EXPECT_LT(nVif[1].writePos, start + 64 * 1024);
	// Keys compiled before the reset are gone: the first one compiles again.
	RunUnpack(first, data);
	EXPECT_EQ(Entries(1), 2u);
	EXPECT_EQ(Vector(1, 0)[2], 2u);
	// Releasing and restoring the size makes the next reserve 8 MB again, as the reserve test
	// expects.
	nVifRelease(1);
	nVif[1].cacheSizeMb = 8;
}
} // namespace
