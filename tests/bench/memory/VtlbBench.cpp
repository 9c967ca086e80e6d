// Translated EE accesses per second: the C++ accessors and the generated inline code, on a direct RAM
// page and on a handler page.

#include "Memory/GuestMemoryBlock.h"
#include "Memory/vtlb.h"
#include "Memory/vtlbCodegen.h"

#include "emitter/x86emitter.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

using namespace x86Emitter;

namespace
{
// Returns the address and does nothing else, so the handler benchmarks measure translation and
// dispatch rather than the handler's own work.
__jitcallable u32 __fastcall CountingRead32(u32 addr)
{
	return addr;
}
__jitcallable void __fastcall IgnoringWrite32(u32, u32) {}

// An EE address space with 32 MB of RAM through kseg0 and one handler page at physical 0x12000000.
struct Space
{
	GuestMemoryBlock ram{L"Benchmark RAM", 0x2000000};
	u8* code = nullptr;

	Space()
	{
		// The order matters: the table must exist before it is reset, and the RAM must be reserved
		// and committed before its pointer is mapped.
		vtlbAllocTranslationTable();
		vtlbReset();
		ram.Reserve(0x20000000);
		ram.Commit();
		vtlbMapBlock(ram.GetPtr(), 0, 0x2000000);
		vtlbMapKernelSegments();
		// Only the 32-bit read and write slots are filled, so the page is meant for 32-bit
		// accesses alone.
		const vtlbHandlerId id = vtlbRegisterHandler(nullptr, nullptr, CountingRead32, nullptr, nullptr, nullptr,
													 nullptr, IgnoringWrite32, nullptr, nullptr);
		vtlbMapHandler(id, 0x12000000, 0x1000);
		vtlbMapVirtual(0x12000000, 0xb2000000, 0x1000);
		// Writable and executable at once, because BuildLoop writes the code here and the
		// benchmark then calls it in place.
		void* p = mmap(nullptr, 0x10000, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		code = static_cast<u8*>(p);
	}
	~Space()
	{
		munmap(code, 0x10000);
		vtlbFreeTranslationTable();
	}
};

// Built on the first call and kept until the process exits. The C++ benchmarks call it only for
// that effect, since the accessors work on the process-wide translation table.
Space& TheSpace()
{
	static Space space;
	return space;
}

constexpr u32 Accesses = 4096;

// A loop of `Accesses` translated 32-bit accesses over consecutive words from `base`, as one fastcall
// function (ecx = base, edx = value).
using LoopFn = void(__fastcall*)(u32 base, u32 value);

// Generates the loop at the given address and restores the shared EmitPtr afterwards. Each call
// writes over the loop built there before, so only the latest one may be called.
LoopFn BuildLoop(u8* at, bool write, u32 stride)
{
	u8* const saved = EmitPtr;
	EmitPtr = at;
	// These three belong to the caller and are popped in reverse order. esi holds the address and
	// edi the count, both of which must outlast a handler call on each pass.
	EmitPush(ebx);
	EmitPush(esi);
	EmitPush(edi);
	EmitMovRegReg(esi, ecx);
	EmitMovRegImm(edi, Accesses);
	u8* const top = EmitPtr;
	EmitMovRegReg(ecx, esi);
	u32* const continuation = vtlbEmitAddressLookup();
	vtlbEmitIndirectJump(32, write, false);
	if (write)
		vtlbEmitDirectWrite(32);
	else
		vtlbEmitDirectRead(32, false);
	// The lookup is emitted before the end of the access is known, so its continuation address is
	// filled in here: a handler access returns to this point, just past the inline direct access.
	vtlbSetLookupContinuation(continuation, EmitPtr);
	// The add must come before the decrement, because the jump tests the zero flag that the last
	// of the two leaves.
	EmitGroup1RegImm(G1::ADD, esi, static_cast<s32>(stride));
	EmitIncDec(IncDec::DEC, edi);
	EmitJumpTo(Cond::NE, top);
	EmitPop(edi);
	EmitPop(esi);
	EmitPop(ebx);
	EmitRet();
	EmitPtr = saved;
	return reinterpret_cast<LoopFn>(at);
}

void BM_CppRead32(benchmark::State& state, u32 base, u32 stride)
{
	TheSpace();
	u32 sum = 0;
	for (auto _ : state)
	{
		for (u32 i = 0; i < Accesses; ++i)
			sum += vtlbRead32(base + i * stride);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * Accesses);
}

void BM_CppWrite32(benchmark::State& state, u32 base, u32 stride)
{
	TheSpace();
	for (auto _ : state)
	{
		for (u32 i = 0; i < Accesses; ++i)
			vtlbWrite32(base + i * stride, i);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * Accesses);
}

void BM_GeneratedAccess32(benchmark::State& state, bool write, u32 base, u32 stride)
{
	Space& space = TheSpace();
	// Generated outside the timed loop, so only running the code is measured.
	LoopFn loop = BuildLoop(space.code, write, stride);
	for (auto _ : state)
	{
		loop(base, 7);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * Accesses);
}
} // namespace

// The direct cases walk 16 KB, from 0x80100000 to 0x80103fff. The handler cases use stride 0 to
// stay on one word: with a stride of 4 they would leave the 4 KB handler page after 1,024 of the
// 4,096 accesses.
BENCHMARK_CAPTURE(BM_CppRead32, direct, 0x80100000u, 4u);
BENCHMARK_CAPTURE(BM_CppRead32, handler, 0xb2000000u, 0u);
BENCHMARK_CAPTURE(BM_CppWrite32, direct, 0x80100000u, 4u);
BENCHMARK_CAPTURE(BM_CppWrite32, handler, 0xb2000000u, 0u);
BENCHMARK_CAPTURE(BM_GeneratedAccess32, read_direct, false, 0x80100000u, 4u);
BENCHMARK_CAPTURE(BM_GeneratedAccess32, read_handler, false, 0xb2000000u, 0u);
BENCHMARK_CAPTURE(BM_GeneratedAccess32, write_direct, true, 0x80100000u, 4u);
BENCHMARK_CAPTURE(BM_GeneratedAccess32, write_handler, true, 0xb2000000u, 0u);
