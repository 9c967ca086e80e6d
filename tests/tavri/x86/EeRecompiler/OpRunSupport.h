#pragma once

// One op word compiled and run on its own, with each operand put where a value can be while a block is
// compiled: a compile-time constant, a dirty MMX copy, a dirty XMM copy, or memory only. Everything the
// copies do not hold is poisoned in memory, so an op that reads or keeps the wrong copy shows.

#include "EmitterTestSupport.h"
#include "SlotTestSupport.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecompiler.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace OpRun
{
enum class Place
{
	Constant,
	Mmx,
	Xmm,
	Memory,
};
inline constexpr Place Places[] = {Place::Constant, Place::Mmx, Place::Xmm, Place::Memory};
inline const char* Name(Place p)
{
	static const char* const names[] = {"constant", "mmx", "xmm", "memory"};
	return names[static_cast<int>(p)];
}

inline constexpr u64 Poison = 0xDEADBEEFDEADBEEFull;
// Bits 64-127 of register r (HI 32, LO 33) before the op.
inline constexpr u64 Upper(u32 reg)
{
	return 0x0123456789AB0000ull | reg;
}

inline constexpr u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 funct, u32 sa = 0)
{
	return op << 26 | rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
inline constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm)
{
	return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}

struct Operand
{
	u32 reg;                   // 0-31, HI 32, LO 33
	u64 value;                 // the low 64 bits
	Place place;               // HI and LO are never constants: there they stand in memory
	std::optional<u64> high{}; // bits 64-127; Upper(reg) when not given
};

inline void* Home(u32 reg)
{
	return reinterpret_cast<u8*>(&cpuRegs) + reg * 16;
}
inline u64& Low(u32 reg)
{
	return static_cast<u64*>(Home(reg))[0];
}
inline u64& High(u32 reg)
{
	return static_cast<u64*>(Home(reg))[1];
}

// The analysis record the op is compiled with; null: every register live.
inline EeInstRecord* runRecord = nullptr;
// Runs after the operands are placed, before the op compiles: state a test sets up by hand.
inline void (*beforeOp)() = nullptr;

// Compiles the words with the operands placed, writes everything back and runs it. The registers are left
// as the op left them (r0 never changes; every other register that is no operand holds Poison).
inline void Run(const std::vector<u32>& words, const std::vector<Operand>& operands)
{
	using namespace x86Emitter;
	SlotTest::ClearCompileState();
	eeRecCurrentRecord = runRecord;
	recSlots.record = runRecord;
	for (u32 r = 1; r < 34; ++r)
	{
		Low(r) = Poison;
		High(r) = Upper(r);
	}
	EmitterTest::ExecPage page;
	u8* entry = page.Reset();
	for (const Operand& o : operands)
	{
		if (o.reg == 0)
			continue;
		Low(o.reg) = o.value;
		High(o.reg) = o.high.value_or(Upper(o.reg));
		const Place place = o.place == Place::Constant && o.reg >= 32 ? Place::Memory : o.place;
		switch (place)
		{
			case Place::Constant:
				eeConstSet(o.reg, o.value);
				Low(o.reg) = Poison; // only the constant knows the value
				break;
			case Place::Mmx:
				// Loaded, then marked newer than memory, and memory poisoned: only the copy knows the value.
				recSlots.mmxSlots[mmxSlotAlloc(static_cast<s32>(o.reg), SlotModeRead)].mode |= SlotModeWrite;
				EmitMovMemImm(ptr32[Home(o.reg)], static_cast<s32>(Poison));
				EmitMovMemImm(ptr32[static_cast<u8*>(Home(o.reg)) + 4], static_cast<s32>(Poison >> 32));
				break;
			case Place::Xmm:
				// All 128 bits live in the copy only.
				recSlots.xmmSlots[xmmGprSlotAlloc(static_cast<int>(o.reg), SlotModeRead)].mode |= SlotModeWrite;
				for (int w = 0; w < 4; ++w)
					EmitMovMemImm(ptr32[static_cast<u8*>(Home(o.reg)) + 4 * w], static_cast<s32>(Poison));
				break;
			case Place::Memory: break;
		}
	}
	// Constants that go into MMX or XMM registers come from the pool: the test's own when the recompiler's
	// tables are not there. It is never reset, since the pool's index (which a reset would clear) keeps
	// pointing into it.
	alignas(16) static u32 pool[eeRecConstPoolSize / 4];
	static u32* poolFill = pool;
	const bool ownPool = eeRecConstPool == nullptr;
	if (ownPool)
	{
		eeRecConstPool = pool;
		eeRecConstPoolFill = poolFill;
	}
	if (beforeOp)
		beforeOp();
	eeRecPc = 0x00100004;
	for (u32 word : words)
	{
		xmmSlotsClearNeeded();
		mmxSlotsClearNeeded();
		cpuRegs.code = word;
		eeRecOpEmitter(r5900FindRecord())();
		eeRecPc += 4;
	}
	eeRecFlushForCall(0x1FF); // everything home, constants stored, EMMS
	EmitRet();
	page.As<void (*)()>(entry)();
	if (ownPool)
	{
		poolFill = eeRecConstPoolFill;
		eeRecConstPool = eeRecConstPoolFill = nullptr;
	}
}
inline void Run(u32 word, const std::vector<Operand>& operands)
{
	Run(std::vector<u32>{word}, operands);
}
} // namespace OpRun
