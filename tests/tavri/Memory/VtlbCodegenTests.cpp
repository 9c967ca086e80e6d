/*
 * Generates small x86 functions with the vtlb emitters, runs them, and checks the results against
 * the C++ accessors or the exact bytes expected. A test points the shared EmitPtr at executable
 * memory through EmitScope, emits an access between a push and a pop of ebx, and calls it with the
 * address in ecx and the value or buffer in edx. Plain pages resolve to ram, while handler pages
 * reach the Io routines, which log their calls for comparison. Functions built in one loop sit at
 * rising offsets of the same buffer, so none overwrites another.
 */
#include "VtlbFixture.h"

#include "Memory/vtlbCodegen.h"

#include "Hw/EeHwRegs.h"
#include "x86/RecAllocator.h"

#include "emitter/ScopedTempXmm.h"
#include "emitter/x86emitter.h"

#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace x86Emitter;

namespace
{
// Executable memory for the generated test functions.
class CodeBuffer
{
public:
	// With a null address the kernel picks the place. With a fixed one, MAP_FIXED_NOREPLACE makes
	// the call fail instead of replacing a mapping that is already there. Either failure leaves
	// Base() null, so callers must check it.
	explicit CodeBuffer(void* at = nullptr)
	{
		const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (at ? MAP_FIXED_NOREPLACE : 0);
		void* p = mmap(at, Size, PROT_READ | PROT_WRITE | PROT_EXEC, flags, -1, 0);
		m_base = (p == MAP_FAILED) ? nullptr : static_cast<u8*>(p);
	}
	~CodeBuffer()
	{
		if (m_base)
			munmap(m_base, Size);
	}
	u8* Base() const { return m_base; }
	static constexpr size_t Size = 0x10000;

private:
	u8* m_base;
};

// Emits into a buffer for the length of a scope.
class EmitScope
{
public:
	// EmitPtr is the global output cursor of the emitters. Restoring it in the destructor also
	// covers an ASSERT that returns early from a test body.
	explicit EmitScope(u8* at) : m_saved(EmitPtr) { EmitPtr = at; }
	~EmitScope() { EmitPtr = m_saved; }

private:
	u8* m_saved;
};

// Generated functions are called as fastcall: the address in ecx, the value or buffer pointer in edx.
using AccessFn = u32(__fastcall*)(u32 addr, u32 arg);

// Handler routines reached from generated code: force-aligned, as every routine must be.
struct Io
{
	static inline std::vector<std::string> calls;
	static inline u64 written = 0;
	static void Add(const char* what, u32 addr)
	{
		char text[48];
		std::snprintf(text, sizeof(text), "%s %08x", what, addr);
		calls.push_back(text);
	}
	__jitcallable static u8 __fastcall R8(u32 a)
	{
		Add("r8", a);
		return 0x81;
	}
	__jitcallable static u16 __fastcall R16(u32 a)
	{
		Add("r16", a);
		return 0x8216;
	}
	__jitcallable static u32 __fastcall R32(u32 a)
	{
		Add("r32", a);
		return 0x83000032;
	}
	__jitcallable static void __fastcall R64(u32 a, u64* r)
	{
		Add("r64", a);
		*r = 0x8400000000000064ull;
	}
	__jitcallable static void __fastcall R128(u32 a, u128* r)
	{
		Add("r128", a);
		*r = u128::From64(0x85, 0x128);
	}
	__jitcallable static void __fastcall W8(u32 a, u8 v)
	{
		Add("w8", a);
		written = v;
	}
	__jitcallable static void __fastcall W16(u32 a, u16 v)
	{
		Add("w16", a);
		written = v;
	}
	__jitcallable static void __fastcall W32(u32 a, u32 v)
	{
		Add("w32", a);
		written = v;
	}
	__jitcallable static void __fastcall W64(u32 a, const u64* v)
	{
		Add("w64", a);
		written = *v;
	}
	__jitcallable static void __fastcall W128(u32 a, const u128* v)
	{
		Add("w128", a);
		// Both halves go into the 64-bit record, so a wrong value in either one shows up in the
		// comparison.
		written = v->hi ^ v->lo;
	}
};

class VtlbCodegenTest : public VtlbTest
{
protected:
	void SetUp() override
	{
		// The base fixture must come first, since the mappings below build on it. The handler page
		// is physical 0x12000000, shown at that same virtual address and again at 0xb2000000, so
		// one access can be tried with equal and with differing virtual and physical addresses.
		VtlbTest::SetUp();
		ASSERT_NE(code.Base(), nullptr);
		ioId = vtlbRegisterHandler(Io::R8, Io::R16, Io::R32, Io::R64, Io::R128, Io::W8, Io::W16, Io::W32, Io::W64,
								   Io::W128);
		vtlbMapHandler(ioId, 0x12000000, 0x1000);
		vtlbMapVirtual(0x12000000, 0x12000000, 0x1000);
		vtlbMapVirtual(0x12000000, 0xb2000000, 0x1000);
		Io::calls.clear();
	}

	// push ebx; the translated access; pop ebx; ret. MMX users get an emms before returning.
	AccessFn BuildDynamic(u8* at, u32 bits, bool write, bool sign, bool emms = false)
	{
		EmitScope scope(at);
		EmitPush(ebx);
		// The lookup loads ebx with a placeholder for the address where a handler access resumes.
		// That address is unknown until the direct access has been emitted, so the returned
		// pointer is kept for patching.
		u32* const continuation = vtlbEmitAddressLookup();
		vtlbEmitIndirectJump(bits, write, sign);
		if (write)
			vtlbEmitDirectWrite(bits);
		else
			vtlbEmitDirectRead(bits, sign);
		// Both paths meet here: the direct access falls through to this point and the handler path
		// comes back to it through ebx. Patching any earlier would make a handler access run the
		// direct one as well.
		vtlbSetLookupContinuation(continuation, EmitPtr);
		if (emms)
			EmitEmms();
		EmitPop(ebx);
		EmitRet();
		return reinterpret_cast<AccessFn>(at);
	}

	// The address is baked into the code, so the function ignores ecx and takes just the value or
	// buffer in edx. Reads of 64 and 128 bits have an emitter of their own because they store
	// through a pointer instead of returning in eax.
	AccessFn BuildConst(u8* at, u32 addr, u32 bits, bool write, bool sign)
	{
		EmitScope scope(at);
		EmitPush(ebx);
		if (write)
			vtlbEmitConstWrite(addr, bits);
		else if (bits >= 64)
			vtlbEmitConstRead64(addr, bits);
		else
			vtlbEmitConstRead(addr, bits, sign);
		EmitPop(ebx);
		EmitRet();
		return reinterpret_cast<AccessFn>(at);
	}

	// Pointers travel as 32-bit arguments, so this holds only where an address fits in 32 bits.
	static u32 Arg(const void* p) { return static_cast<u32>(reinterpret_cast<uptr>(p)); }

	CodeBuffer code;
	vtlbHandlerId ioId = -1;
};

// The C++ accessors' answer for the same access, as the generated code leaves it in eax or the buffer.
u32 ViaCpp(u32 addr, u32 bits, bool write, bool sign, u32 arg)
{
	if (write)
	{
		switch (bits)
		{
			case 8: vtlbWrite8(addr, static_cast<u8>(arg)); break;
			case 16: vtlbWrite16(addr, static_cast<u16>(arg)); break;
			case 32: vtlbWrite32(addr, arg); break;
			case 64: vtlbWrite64(addr, reinterpret_cast<const u64*>(static_cast<uptr>(arg))); break;
			default: vtlbWrite128(addr, reinterpret_cast<const u128*>(static_cast<uptr>(arg))); break;
		}
		return 0;
	}
	switch (bits)
	{
		// The detour through s8 copies the sign bit upward, so 0x80 becomes 0xffffff80 when signed
		// and stays 0x80 otherwise.
		case 8: return sign ? static_cast<u32>(static_cast<s8>(vtlbRead8(addr))) : vtlbRead8(addr);
		case 16: return sign ? static_cast<u32>(static_cast<s16>(vtlbRead16(addr))) : vtlbRead16(addr);
		case 32: return vtlbRead32(addr);
		case 64: vtlbRead64(addr, reinterpret_cast<u64*>(static_cast<uptr>(arg))); return 0;
		default: vtlbRead128(addr, reinterpret_cast<u128*>(static_cast<uptr>(arg))); return 0;
	}
}

struct AccessCase
{
	u32 bits;
	bool write;
	bool sign;
};

// Seven reads and five writes, one for each of the twelve dispatch stubs. The signed forms exist
// for 8 and 16 bits, as a 32-bit result already fills eax.
const AccessCase Accesses[] = {
	{8, false, false},  {8, false, true},   {16, false, false},  {16, false, true},
	{32, false, false}, {64, false, false}, {128, false, false}, {8, true, false},
	{16, true, false},  {32, true, false},  {64, true, false},   {128, true, false},
};

TEST_F(VtlbCodegenTest, TheStubPageIsBuiltOnceReadOnlyAndExecutable)
{
	const u8* const page = vtlbDispatchStubPage();
	ASSERT_NE(page, nullptr);
	// A reset must leave the page where it is, because generated code holds jumps to the stubs.
	vtlbReset();
	EXPECT_EQ(vtlbDispatchStubPage(), page);

	// Twelve stubs at (d * 7 + w + s * 5) * 64, each starting movzx eax, al; sub ecx, 0x80000000.
	const u8 head[] = {0x0F, 0xB6, 0xC0, 0x81, 0xE9, 0x00, 0x00, 0x00, 0x80, 0x29, 0xC1};
	// The last two bytes of the head are sub ecx, eax: the low byte of the map entry is taken off
	// the address too, after the lookup had added the whole entry.
	for (int slot = 0; slot < 12; ++slot)
		EXPECT_EQ(std::memcmp(page + slot * 64, head, sizeof(head)), 0) << slot;
	// Worked through the formula, a signed 16-bit read is 0 * 7 + 1 + 1 * 5 = slot 6, and a
	// 128-bit write is 1 * 7 + 4 + 0 = slot 11, the last one.
	EXPECT_EQ(vtlbDispatchStub(false, VtlbWidth8, true), page + 5 * 64);
	EXPECT_EQ(vtlbDispatchStub(false, VtlbWidth16, true), page + 6 * 64);
	EXPECT_EQ(vtlbDispatchStub(true, VtlbWidth128, false), page + 11 * 64);
	// The rest of the page is int3.
	for (size_t i = 12 * 64; i < 4096; ++i)
		ASSERT_EQ(page[i], 0xCC) << i;

	bool found = false;
	FILE* maps = std::fopen("/proc/self/maps", "r");
	unsigned long lo, hi;
	char perms[8];
	char rest[512];
	// Each turn parses the range and permissions at the start of a line; the fgets below swallows
	// the rest of it, so that the next scan starts on a fresh line.
	while (maps && std::fscanf(maps, "%lx-%lx %7s", &lo, &hi, perms) == 3)
	{
		if (lo <= reinterpret_cast<uptr>(page) && reinterpret_cast<uptr>(page) < hi)
		{
			found = true;
			EXPECT_STREQ(perms, "r-xp");
		}
		if (!std::fgets(rest, sizeof(rest), maps))
			break;
	}
	if (maps)
		std::fclose(maps);
	// Without this check the permission test would pass unnoticed if no mapping held the page.
	EXPECT_TRUE(found);
}

TEST_F(VtlbCodegenTest, GeneratedAccessesMatchTheAccessorsOnDirectAndHandlerPages)
{
	struct Where
	{
		const char* what;
		u32 addr;
	};
	const Where places[] = {{"direct", 0x80001230}, {"handler", 0xb2000120}};
	u8* at = code.Base();
	for (const Where& where : places)
	{
		for (const AccessCase& c : Accesses)
		{
			SCOPED_TRACE(::testing::Message()
						 << where.what << " " << c.bits << (c.write ? " write" : " read") << (c.sign ? " signed" : ""));
			// Bytes with the top bit set show the extension.
			for (u32 i = 0; i < 16; ++i)
				ram[0x1230 + i] = static_cast<u8>(0x80 | (i * 7));
			alignas(16) u8 data[16];
			for (u32 i = 0; i < 16; ++i)
				data[i] = static_cast<u8>(0xa0 + i);
			const u32 value = c.bits >= 64 ? Arg(data) : 0x89abcdefu;

			AccessFn fn = BuildDynamic(at, c.bits, c.write, c.sign);
			at += 256;

			alignas(16) u8 outGen[16] = {}, outCpp[16] = {};
			// Wide reads get a separate output buffer per run, wide writes share the source
			// buffer, and narrow writes take the value itself. Narrow reads ignore the argument.
			const u32 argGen = (!c.write && c.bits >= 64) ? Arg(outGen) : value;
			const u32 argCpp = (!c.write && c.bits >= 64) ? Arg(outCpp) : value;

			Io::calls.clear();
			Io::written = 0;
			const u32 gen = fn(where.addr, argGen);
			const auto genCalls = Io::calls;
			const u64 genWritten = Io::written;
			u8 ramAfterGen[16];
			std::memcpy(ramAfterGen, ram + 0x1230, 16);

			// The generated write may have changed these bytes, so they are set again; otherwise
			// an accessor that stored nothing would still match.
			for (u32 i = 0; i < 16; ++i)
				ram[0x1230 + i] = static_cast<u8>(0x80 | (i * 7));
			Io::calls.clear();
			Io::written = 0;
			const u32 cpp = ViaCpp(where.addr, c.bits, c.write, c.sign, argCpp);

			// Only narrow reads return their result in eax. For the other accesses ViaCpp returns
			// 0 while the generated code leaves eax unspecified.
			if (!c.write && c.bits < 64)
			{
				EXPECT_EQ(gen, cpp);
			}
			EXPECT_EQ(std::memcmp(outGen, outCpp, 16), 0);
			EXPECT_EQ(std::memcmp(ramAfterGen, ram + 0x1230, 16), 0);
			EXPECT_EQ(genCalls, Io::calls);
			EXPECT_EQ(genWritten, Io::written);
			// Makes sure each address took the path it is meant to test: no handler call for the
			// direct page, at least one for the handler page.
			EXPECT_EQ(genCalls.empty(), where.addr == 0x80001230);
		}
	}
}

TEST_F(VtlbCodegenTest, ReadsExtendTheirResult)
{
	struct Case
	{
		u32 addr;
		u32 bits;
		bool sign;
		u32 expected;
	};
	// Memory is little-endian, so the bytes 01 80 at 0x42 read as 0x8001, which sign-extends to
	// 0xffff8001. The handler rows show that the extension is also applied to what a routine
	// returns.
	ram[0x40] = 0x80;
	ram[0x42] = 0x01;
	ram[0x43] = 0x80;
	const Case cases[] = {
		{0x40, 8, false, 0x80},          {0x40, 8, true, 0xffffff80},        {0x42, 16, false, 0x8001},
		{0x42, 16, true, 0xffff8001},    {0x12000000, 8, false, 0x81},       {0x12000000, 8, true, 0xffffff81},
		{0x12000000, 16, false, 0x8216}, {0x12000000, 16, true, 0xffff8216},
	};
	u8* at = code.Base();
	for (const Case& c : cases)
	{
		EXPECT_EQ(BuildDynamic(at, c.bits, false, c.sign)(c.addr, 0), c.expected) << std::hex << c.addr;
		at += 256;
		EXPECT_EQ(BuildConst(at, c.addr, c.bits, false, c.sign)(0, 0), c.expected) << std::hex << c.addr;
		at += 256;
	}
}

TEST_F(VtlbCodegenTest, TheStubJumpIsShortWhenTheStubIsNear)
{
	// Far: an ordinary code buffer is nowhere near the stub page.
	{
		EmitScope scope(code.Base());
		u8* const start = EmitPtr;
		vtlbEmitIndirectJump(32, false, false);
		ASSERT_EQ(EmitPtr - start, 6);
		EXPECT_EQ(start[0], 0x0F);
		EXPECT_EQ(start[1], 0x88);
		s32 rel;
		std::memcpy(&rel, start + 2, 4);
		// A relative jump counts from its own end, hence the 6 added for the two opcode bytes and
		// the 32-bit displacement.
		EXPECT_EQ(reinterpret_cast<uptr>(start) + 6 + rel,
				  reinterpret_cast<uptr>(vtlbDispatchStub(false, VtlbWidth32, false)));
	}
	// Near: code at the end of the page kept free before the stub page, run through the 8-bit read stub.
	u8* const stubs = const_cast<u8*>(vtlbDispatchStubPage());
	ASSERT_EQ(mprotect(stubs - 4096, 4096, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
	// The push, the lookup and the short jump take 1 + 19 + 2 = 22 bytes, which leaves 10 for the
	// load, the pop and the return before the stub page begins.
	u8* const at = stubs - 32;
	AccessFn fn = BuildDynamic(at, 8, false, false);
	const u8* js = at + 1 + 19; // push ebx, then the 19-byte lookup
	EXPECT_EQ(js[0], 0x78);
	// The short form is two bytes long with a signed 8-bit displacement. This jump ends 10 bytes
	// before the stub page and the unsigned 8-bit read stub is its first slot, so the displacement
	// is 10.
	EXPECT_EQ(reinterpret_cast<uptr>(js) + 2 + static_cast<s8>(js[1]),
			  reinterpret_cast<uptr>(vtlbDispatchStub(false, VtlbWidth8, false)));
	EXPECT_EQ(fn(0x12000005, 0), 0x81u);
	EXPECT_EQ(Io::calls, (std::vector<std::string>{"r8 12000005"}));
	ram[5] = 0x33;
	EXPECT_EQ(fn(5, 0), 0x33u);
	// Takes access away from the page again, so a stray jump or write into it faults in later
	// tests.
	mprotect(stubs - 4096, 4096, PROT_NONE);
}

TEST_F(VtlbCodegenTest, TheInlineLookupIsTheFiveInstructionSequence)
{
	EmitScope scope(code.Base());
	u32* const imm = vtlbEmitAddressLookup();
	const u8* const c = code.Base();
	// The map's address is embedded as a 32-bit displacement, and the page number is scaled by 4,
	// the size of one entry.
	const u32 map = static_cast<u32>(reinterpret_cast<uptr>(vtlbVirtualMap));
	// clang-format off
	const u8 expected[] = {
		0x89, 0xC8,                                                   // mov eax, ecx
		0xC1, 0xE8, 0x0C,                                             // shr eax, 12
		0x8B, 0x04, 0x85, u8(map), u8(map >> 8), u8(map >> 16), u8(map >> 24), // mov eax, [eax*4 + map]
		0xBB, 0xCD, 0xCD, 0xCD, 0xCD,                                 // mov ebx, 0xcdcdcdcd
		0x01, 0xC1,                                                   // add ecx, eax
	};
	// clang-format on
	ASSERT_EQ(EmitPtr - c, static_cast<sptr>(sizeof(expected)));
	EXPECT_EQ(std::memcmp(c, expected, sizeof(expected)), 0);
	// The instructions before the mov into ebx take 2 + 3 + 7 = 12 bytes and its opcode one more,
	// so the immediate to patch starts at offset 13.
	EXPECT_EQ(reinterpret_cast<u8*>(imm), c + 13);
}

// The linear view's access: below the limit one access at the base, with ebx untouched; at or above it,
// nothing but the jump (here to a return of a marker). A page shown elsewhere ends the view before it.
TEST_F(VtlbCodegenTest, TheLinearAccessReachesRamBelowTheLimitAndJumpsAwayAbove)
{
	constexpr u32 Outside = 0x0DD0DD0D;
	struct Case
	{
		u32 bits;
		bool write, sign;
		u32 read; // from the bytes 80 87 8E 95 at 0x1230
	};
	const Case cases[] = {
		{8, false, false, 0x80},       {8, false, true, 0xFFFFFF80},   {16, false, false, 0x8780},
		{16, false, true, 0xFFFF8780}, {32, false, false, 0x958E8780}, {8, true, false, 0},
		{16, true, false, 0},          {32, true, false, 0},
	};
	struct Where
	{
		u32 addr;
		bool inside;
	};
	const Where wheres[] = {{0x1230, true}, {0x80001230, false}, {VtlbLinearMaxSize + 0x1230, false}};
	u8* at = code.Base();
	// The plain pass has to run first, as the remapping is not undone within the test.
	for (bool remapped : {false, true})
	{
		if (remapped)
			vtlbMapVirtual(0x00200000, 0x1000, 0x1000);
		for (const Case& c : cases)
			for (const Where& w : wheres)
			{
				SCOPED_TRACE(::testing::Message()
							 << c.bits << (c.write ? " write" : " read") << (c.sign ? " signed" : "") << " at "
							 << std::hex << w.addr << (remapped ? ", remapped" : ""));
				AccessFn fn;
				{
					EmitScope scope(at);
					EmitPush(ebx);
					// A known pattern in ebx and zero in eax let the function report on itself: if
					// the access changes ebx, the compare below turns the result into -1, which
					// matches none of the expected values.
					EmitMovRegImm(ebx, 0x5A5A5A5A);
					EmitGroup1RegReg(G1::XOR, eax, eax);
					const PendingJump outside = vtlbEmitLinearAccess(c.bits, c.write, c.sign);
					EmitGroup1RegImm(G1::CMP, ebx, 0x5A5A5A5A);
					const PendingJump kept = EmitJump(Cond::E, 1);
					EmitMovRegImm(eax, -1);
					kept.SetTarget();
					EmitPop(ebx);
					EmitRet();
					// The jump away skips the first pop and return, so this path needs its own to
					// keep the stack balanced.
					outside.SetTarget();
					EmitMovRegImm(eax, static_cast<s32>(Outside));
					EmitPop(ebx);
					EmitRet();
					fn = reinterpret_cast<AccessFn>(at);
					at += 128;
				}
				for (u32 i = 0; i < 4; ++i)
					ram[0x1230 + i] = static_cast<u8>(0x80 | (i * 7));
				const u32 got = fn(w.addr, 0x89ABCDEF);
				// The first argument of vtlbMapVirtual is physical and the second virtual, so
				// virtual page 0x1000 now shows physical 0x00200000. The view ends before that
				// page, which puts 0x1230 outside it.
				const bool inside = w.inside && !remapped;
				if (!inside)
				{
					EXPECT_EQ(got, Outside);
					// The byte keeps its preset value, which shows that a write above the limit
					// stored nothing before jumping.
					EXPECT_EQ(ram[0x1230], 0x80);
				}
				else if (!c.write)
				{
					EXPECT_EQ(got, c.read);
				}
				else
				{
					u32 word;
					std::memcpy(&word, ram + 0x1230, 4);
					// The preset word is 0x958E8780. An 8-bit write of 0x89ABCDEF replaces its low
					// byte with EF, a 16-bit one its low half with CDEF, and a 32-bit one the
					// whole word.
					EXPECT_EQ(word, c.bits == 8 ? 0x958E87EFu : c.bits == 16 ? 0x958ECDEFu : 0x89ABCDEFu);
					EXPECT_EQ(got, 0u); // ebx kept
				}
			}
	}
}

TEST_F(VtlbCodegenTest, IntcStatReadsTheImageUnlessTheSpeedHackWatchesThem)
{
	const vtlbHandlerId intc =
		vtlbRegisterHandler(Io::R8, Io::R16, Io::R32, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
	vtlbMapHandler(intc, 0x1000f000, 0x1000);
	vtlbMapVirtual(0x1000f000, 0xb000f000, 0x1000);
	eeHw32(INTC_STAT) = 0x1234;

	// Static storage lets the hook below use the list without a capture. It also outlives the test
	// body, hence the clear.
	static std::vector<u32> flushes;
	flushes.clear();
	recFlushForCallHandler = [](u32 mask) { flushes.push_back(mask); };

	// IntcStat off: one load from the image word.
	EmuConfig.Speedhacks.IntcStat = false;
	{
		EmitScope scope(code.Base());
		vtlbEmitConstRead(0xb000f000, 32, false);
		const u32 image = static_cast<u32>(reinterpret_cast<uptr>(&eeHwRegs[0xf000]));
		// A1 is the short load of eax from an absolute address: one opcode byte and four address
		// bytes.
		const u8 expected[] = {0xA1, u8(image), u8(image >> 8), u8(image >> 16), u8(image >> 24)};
		ASSERT_EQ(EmitPtr - code.Base(), 5);
		EXPECT_EQ(std::memcmp(code.Base(), expected, 5), 0);
	}
	// Builds over the bytes just compared, this time with the push, pop and return that make them
	// callable.
	EXPECT_EQ(BuildConst(code.Base(), 0xb000f000, 32, false, false)(0, 0), 0x1234u);
	EXPECT_TRUE(flushes.empty());
	EXPECT_TRUE(Io::calls.empty());

	// IntcStat on: a flush, then a direct call of the page's 32-bit read routine.
	EmuConfig.Speedhacks.IntcStat = true;
	u8* const at = code.Base() + 0x100;
	AccessFn fn = BuildConst(at, 0xb000f000, 32, false, false);
	// The flush is done while the code is being emitted, so it is recorded before the function has
	// ever run.
	EXPECT_EQ(flushes, (std::vector<u32>{0x54}));
	// push ebx, mov ecx, imm32, call rel32.
	EXPECT_EQ(at[1], 0xB9);
	EXPECT_EQ(at[6], 0xE8);
	s32 rel;
	std::memcpy(&rel, at + 7, 4);
	// The push and the mov take 1 + 5 bytes, so the call starts at offset 6 and its displacement
	// counts from offset 11.
	EXPECT_EQ(reinterpret_cast<uptr>(at) + 11 + rel, reinterpret_cast<uptr>(&Io::R32));
	EXPECT_EQ(fn(0, 0), 0x83000032u);
	// The routine receives the physical address 0x1000f000, although the access was built for the
	// virtual 0xb000f000.
	EXPECT_EQ(Io::calls, (std::vector<std::string>{"r32 1000f000"}));
	// The hook is global, so leaving it set would let other tests keep filling this list.
	recFlushForCallHandler = nullptr;
}

TEST_F(VtlbCodegenTest, ConstantAddressesMatchTheAccessors)
{
	u8* at = code.Base();
	for (const u32 addr : {0x00000800u, 0x12000400u})
	{
		for (const AccessCase& c : Accesses)
		{
			SCOPED_TRACE(::testing::Message()
						 << std::hex << addr << " " << std::dec << c.bits << (c.write ? " write" : " read"));
			for (u32 i = 0; i < 16; ++i)
				ram[0x800 + i] = static_cast<u8>(0x90 + i);
			alignas(16) u8 data[16];
			for (u32 i = 0; i < 16; ++i)
				data[i] = static_cast<u8>(0x10 + i);
			alignas(16) u8 outGen[16] = {}, outCpp[16] = {};
			const u32 value = c.bits >= 64 ? Arg(c.write ? data : outGen) : 0xfedcba98u;

			AccessFn fn = BuildConst(at, addr, c.bits, c.write, c.sign);
			at += 256;
			Io::calls.clear();
			Io::written = 0;
			// The zero in ecx differs from both addresses, so a match shows that the access used
			// the constant built into the code.
			const u32 gen = fn(0, value);
			const auto genCalls = Io::calls;
			const u64 genWritten = Io::written;
			u8 ramAfterGen[16];
			std::memcpy(ramAfterGen, ram + 0x800, 16);

			for (u32 i = 0; i < 16; ++i)
				ram[0x800 + i] = static_cast<u8>(0x90 + i);
			Io::calls.clear();
			Io::written = 0;
			const u32 cpp = ViaCpp(addr, c.bits, c.write, c.sign, c.bits >= 64 ? Arg(c.write ? data : outCpp) : value);
			if (!c.write && c.bits < 64)
			{
				EXPECT_EQ(gen, cpp);
			}
			EXPECT_EQ(std::memcmp(outGen, outCpp, 16), 0);
			EXPECT_EQ(std::memcmp(ramAfterGen, ram + 0x800, 16), 0);
			EXPECT_EQ(genCalls, Io::calls);
			EXPECT_EQ(genWritten, Io::written);
		}
	}
}

// --------------------------------------------------------------------------------------
//  64-bit copies and the register allocator
// --------------------------------------------------------------------------------------
struct FakeXmm final : XmmRegisterAllocator
{
	bool available = false;
	// A fixed slot makes the register number in the emitted bytes predictable; the expected
	// encodings below name xmm3 and mm5.
	int slot = 3;
	bool xmmSlotAvailable() override { return available; }
	int _getFreeXMMreg() override { return slot; }
	void xmmSlotFree(int s) override { xmmSlots[s].inuse = 0; }
};

struct FakeMmx final : MmxRegisterAllocator
{
	bool available = false;
	int slot = 5;
	bool mmxSlotAvailable() override { return available; }
	int _getFreeMMXreg() override { return slot; }
};

TEST_F(VtlbCodegenTest, ASixtyFourBitCopyTakesXmmThenMmxThenEax)
{
	FakeXmm xmm;
	FakeMmx mmx;
	SetXmmAllocator(&xmm);
	SetMmxAllocator(&mmx);
	struct Case
	{
		bool xmmFree;
		bool mmxFree;
		std::vector<u8> bytes; // copy from [ecx] to [edx]
	};
	// The last row copies through eax in two halves: load and store the low word, then the same at
	// offset 4.
	const Case cases[] = {
		{true, true, {0xF3, 0x0F, 0x7E, 0x19, 0x66, 0x0F, 0xD6, 0x1A}}, // movq xmm3, [ecx]; movq [edx], xmm3
		{false, true, {0x0F, 0x6F, 0x29, 0x0F, 0x7F, 0x2A}},            // movq mm5, [ecx]; movq [edx], mm5
		{false, false, {0x8B, 0x01, 0x89, 0x02, 0x8B, 0x41, 0x04, 0x89, 0x42, 0x04}},
	};
	u8* at = code.Base();
	for (const Case& c : cases)
	{
		xmm.available = c.xmmFree;
		mmx.available = c.mmxFree;
		// Clears the marks left by the previous copy, so the checks below see just what this one
		// sets.
		xmm.xmmSlots[3] = {};
		mmx.mmxSlots[5] = {};
		{
			EmitScope scope(at);
			recCopy64(ptr64[ecx], ptr64[edx]);
			ASSERT_EQ(static_cast<size_t>(EmitPtr - at), c.bytes.size()) << c.xmmFree << c.mmxFree;
			EXPECT_EQ(std::vector<u8>(at, EmitPtr), c.bytes);
		}
		// The register stays marked in use after the copy, so recCopy64 leaves its release to
		// others.
		EXPECT_EQ(xmm.xmmSlots[3].inuse, c.xmmFree ? 1 : 0);
		EXPECT_EQ(xmm.xmmSlots[3].needed, c.xmmFree ? 1 : 0);
		EXPECT_EQ(mmx.mmxSlots[5].inuse, (!c.xmmFree && c.mmxFree) ? 1 : 0);
		at += 64;

		// The copy runs, through whichever register it took.
		ram[0x300] = 0;
		const u64 source = 0x0123456789abcdefull;
		u64 target = 0;
		// MMX registers share their state with the x87 unit, so a copy that took one needs emms
		// before ordinary floating-point code runs again.
		AccessFn fn = BuildDynamic(at, 64, false, false, !c.xmmFree && c.mmxFree);
		std::memcpy(ram + 0x300, &source, 8);
		fn(0x300, Arg(&target));
		EXPECT_EQ(target, source);
		at += 256;
	}
	// Both fakes live on this stack frame, so the global pointers to them must be cleared before
	// it goes away.
	SetXmmAllocator(nullptr);
	SetMmxAllocator(nullptr);
}
} // namespace
