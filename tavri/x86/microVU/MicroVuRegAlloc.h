#pragma once

// microVU's register allocator: VF registers, ACC (32) and I (33) cached in XMM0-XMM6 while a block is compiled.
// XMM7 holds Q and P and is never given out.
//
// An entry is clean (xyzw 0: equal to its memory home), fully dirty (15) or partially dirty (the lanes written and
// not yet stored). A value written through a single-lane mask lives in lane x of its register, whatever lane it
// belongs to, so that the op emitters can use the scalar SSE forms; the write-back puts it in its lane. Emitters
// ask for registers with allocReg, emit their code and release each register with clearNeeded before the next
// instruction asks; the allocator is reset at every block start and flushed before every block end and every call
// out of compiled code.

#include "emitter/x86types.h"

class MicroVuRegAlloc
{
public:
	static constexpr int EntryCount = 7;
	static constexpr int RegAcc = 32;
	static constexpr int RegI = 33;

	struct Entry
	{
		s32 reg;  // 0-31 VF, 32 ACC, 33 I, -1 none
		s32 xyzw; // lanes written and not yet stored (x 8 .. w 1)
		s32 count;
		u8 isNeeded;
	};

	explicit MicroVuRegAlloc(u32 unit);

	void reset();
	// An XMM register holding readReg (or nothing, for -1), to be written back to writeReg under xyzw (-1: never
	// written back; 0: a private register never written back). cloneWrite asks for a private copy when readReg is
	// already cached. The register stays needed until clearNeeded.
	x86Emitter::x86RegXMM allocReg(int readReg = -1, int writeReg = -1, int xyzw = 0, bool cloneWrite = true);
	// A free register for a temporary value (nothing loaded, never written back).
	x86Emitter::x86RegXMM allocTemp() { return allocReg(-1, -1, 0); }
	void clearNeeded(const x86Emitter::x86RegXMM& reg);
	void writeBackReg(const x86Emitter::x86RegXMM& reg);
	void flushAll();
	// Drops every cached copy of I without storing it (an I-bit pair loads a new value).
	void forgetI();
	// The entry to (re)use, -1 when all seven are needed.
	int findFreeReg() const;

	// The register now caching reg (clean or with all four lanes), -1 when none.
	int findCached(int reg) const;
	// Records that an emitter's register now holds reg under xyzw (its lanes to write back).
	void setEntry(const x86Emitter::x86RegXMM& xmm, int reg, int xyzw);

	const Entry& entry(int i) const { return m_entries[i]; }
	u32 unit() const { return m_index; }

private:
	Entry& At(const x86Emitter::x86RegXMM& reg) { return m_entries[reg.Id]; }
	void Drop(Entry& e) { e = {-1, 0, 0, 0}; }
	x86Emitter::IndirectOperand Home(int reg) const;
	[[noreturn]] void NoFreeRegister() const;

	Entry m_entries[EntryCount];
	s32 m_counter = 0;
	u32 m_index;
};
