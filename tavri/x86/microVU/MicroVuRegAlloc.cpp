/*
 * Tracks, while a block is compiled, which VU register each XMM register will hold when the
 * emitted code runs, and emits the loads, stores and shuffles that keep this true. allocReg reuses
 * a cached copy or evicts an entry through writeBackReg, and marks the result needed; clearNeeded
 * ends that use and reconciles the written lanes with other copies of the same register. The
 * entries describe the current point of the emitted code, so the order of calls must match the
 * order in which that code executes.
 */
#include "x86/microVU/MicroVuRegAlloc.h"

#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuLaneMoves.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cstdlib>

using namespace x86Emitter;

namespace
{
bool PartiallyDirty(s32 xyzw)
{
	return xyzw > 0 && xyzw < 15;
}

// The selector that brings the lane of a single-lane mask into lane x.
u8 LaneToX(s32 xyzw)
{
	// Only the selector's low two bits matter to lane x: mask 4 gives 1, which copies y there.
	// Mask 8 would wrongly give 3, so callers leave it out.
	return xyzw == 4 ? 1 : xyzw == 2 ? 2 : 3;
}
} // namespace

MicroVuRegAlloc::MicroVuRegAlloc(u32 unit) : m_index(unit)
{
	reset();
}

void MicroVuRegAlloc::reset()
{
	for (Entry& e : m_entries)
		Drop(e);
	m_counter = 0;
}

IndirectOperand MicroVuRegAlloc::Home(int reg) const
{
	VuRegisterFile& vu = vuRegs[m_index];
	if (reg == RegAcc)
		return ptr128[&vu.ACC];
	if (reg == RegI)
		return ptr32[&vu.VI[REG_I]];
	return ptr128[&vu.VF[reg]];
}

int MicroVuRegAlloc::findFreeReg() const
{
	// Empty entries come first; otherwise the least recently used one that is not needed, the
	// higher index winning a tie. The choice may still be dirty, so allocReg writes it back before
	// reuse.
	for (int i = 0; i < EntryCount; ++i)
		if (!m_entries[i].isNeeded && m_entries[i].reg < 0)
			return i;
	int best = -1;
	for (int i = 0; i < EntryCount; ++i)
		if (!m_entries[i].isNeeded && (best < 0 || m_entries[i].count <= m_entries[best].count))
			best = i;
	return best;
}

void MicroVuRegAlloc::NoFreeRegister() const
{
	const MicroVuState& mvu = microVuUnit(m_index);
	Console.Error("microVU%d: allocReg() found no free XMM register [%04x]", static_cast<int>(m_index),
				  (mvu.iPC / 2) * 8);
	std::abort();
}

x86RegXMM MicroVuRegAlloc::allocReg(int readReg, int writeReg, int xyzw, bool cloneWrite)
{
	++m_counter;
	const bool singleWrite = xyzw == 4 || xyzw == 2 || xyzw == 1;
	if (readReg >= 0)
	{
		for (int i = 0; i < EntryCount; ++i)
		{
			Entry& hit = m_entries[i];
			// A partly dirty entry lacks valid values for its other lanes and cannot serve a read.
			// A fully dirty entry for register 0 is a private copy, not the constant VF0.
			if (hit.reg != readReg || !(hit.xyzw == 0 || (hit.xyzw == 15 && readReg != 0)))
				continue;
			const x86RegXMM hitReg(i);
			if (writeReg >= 0 && cloneWrite)
			{
				// The copy must not evict the register it copies.
				const u8 wasNeeded = hit.isNeeded;
				hit.isNeeded = 1;
				const int z = findFreeReg();
				hit.isNeeded = wasNeeded;
				if (z < 0)
					NoFreeRegister();
				const x86RegXMM copy(z);
				writeBackReg(copy);
				if (singleWrite)
					EmitSimdOpRegRegImm8(Simd::PSHUFD, copy, hitReg, LaneToX(xyzw));
				else
					EmitMovapsRegReg(Simd::MOVAPS, copy, hitReg);
				hit.count = m_counter;
				m_entries[z] = {writeReg, xyzw, m_counter, 1};
				return copy;
			}
			if (writeReg >= 0)
			{
				// The entry is about to change owner, so a dirty value must reach memory first.
				// Only a full overwrite of the same register makes the old value dead.
				if (!(readReg == writeReg && xyzw == 15))
					writeBackReg(hitReg);
				if (singleWrite)
					EmitSimdOpRegRegImm8(Simd::PSHUFD, hitReg, hitReg, LaneToX(xyzw));
				hit.reg = writeReg;
				hit.xyzw = xyzw;
			}
			hit.count = m_counter;
			hit.isNeeded = 1;
			return hitReg;
		}
	}

	const int z = findFreeReg();
	if (z < 0)
		NoFreeRegister();
	const x86RegXMM reg(z);
	writeBackReg(reg);
	Entry& e = m_entries[z];
	if (writeReg < 0)
	{
		if (readReg == RegI)
		{
			EmitMovPairLoad(Simd::MOVSS, reg, Home(RegI));
			EmitShufps(reg, reg, 0);
		}
		else if (readReg >= 0)
			EmitMovapsLoad(Simd::MOVAPS, reg, Home(readReg));
		e = {readReg, 0, m_counter, 1};
		return reg;
	}

	if (readReg == RegI)
	{
		EmitMovPairLoad(Simd::MOVSS, reg, Home(RegI));
		// A single-lane value belongs in lane x, where MOVSS has already put it; only masks of
		// several lanes need the broadcast.
		if (!singleWrite && xyzw != 8)
			EmitShufps(reg, reg, 0);
	}
	else if (readReg > 0)
		loadXmmLanes(static_cast<u32>(xyzw), reg, Home(readReg));
	else if (readReg == 0)
	{
		// VF0 is (0, 0, 0, 1), so a mask without w, such as 14, reads only zeros and needs no
		// memory access.
		if (xyzw & 1)
			loadXmmLanes(static_cast<u32>(xyzw), reg, Home(0));
		else
			EmitSimdOpRegReg(Simd::XORPS, reg, reg);
	}
	e = {writeReg, xyzw, m_counter, 1};
	return reg;
}

void MicroVuRegAlloc::clearNeeded(const x86RegXMM& reg)
{
	if (reg.Id < 0 || reg.Id >= EntryCount)
		return;
	Entry& e = At(reg);
	e.isNeeded = 0;
	if (e.xyzw == 0)
		return;
	// Register 0 marks private copies and results aimed at VF0; neither may be stored, so the
	// value is discarded.
	if (e.reg <= 0)
	{
		Drop(e);
		return;
	}
	const bool partial = PartiallyDirty(e.xyzw);
	bool merged = false;
	for (int i = 0; i < EntryCount; ++i)
	{
		Entry& other = m_entries[i];
		if (i == reg.Id || other.reg != e.reg)
			continue;
		if (PartiallyDirty(other.xyzw) && DevelLogEnabled)
			DevConsole.Error("microVU Error: clearNeeded() [%d]", e.reg);
		// A partial result is folded into an existing copy, which then holds all lanes. With y of
		// VF5 (mask 4) released while XMM2 caches VF5, y goes into XMM2, XMM2 becomes fully dirty
		// and this register is freed. A full result instead makes the other copies stale, and they
		// are dropped.
		if (partial && !merged)
		{
			// A single-lane value sits in lane x of its register: the broadcast form puts it in its own lane.
			mergeXmmLanes(static_cast<u32>(e.xyzw), isSingleLane(static_cast<u32>(e.xyzw)), x86RegXMM(i), reg);
			other.xyzw = 15;
			other.count = m_counter;
			merged = true;
		}
		else
			Drop(other);
	}
	if (merged)
		Drop(e);
	else if (partial)
		writeBackReg(reg);
}

void MicroVuRegAlloc::writeBackReg(const x86RegXMM& reg)
{
	Entry& e = At(reg);
	if (e.xyzw == 0)
		return;
	if (e.reg < 1)
	{
		Drop(e);
		return;
	}
	if (e.reg == RegI)
		EmitMovPairStore(Simd::MOVSS, Home(RegI), reg);
	else
		storeXmmLanes(Home(e.reg), static_cast<u32>(e.xyzw), reg);
	for (int i = 0; i < EntryCount; ++i)
	{
		Entry& other = m_entries[i];
		if (i == reg.Id || other.reg != e.reg || other.isNeeded)
			continue;
		if (PartiallyDirty(other.xyzw) && DevelLogEnabled)
			DevConsole.Error("microVU Error: writeBackReg() [%d]", e.reg);
		Drop(other);
	}
	// A whole register stays cached as clean. A partial one has no valid remaining lanes, so it
	// cannot be kept.
	if (e.xyzw == 15)
		e = {e.reg, 0, m_counter, 0};
	else
		Drop(e);
}

void MicroVuRegAlloc::flushAll()
{
	// Every dirty entry is stored before the second loop drops the clean ones too.
	for (int i = 0; i < EntryCount; ++i)
		writeBackReg(x86RegXMM(i));
	for (Entry& e : m_entries)
		Drop(e);
}

void MicroVuRegAlloc::forgetI()
{
	for (Entry& e : m_entries)
		if (e.reg == RegI)
			Drop(e);
}

int MicroVuRegAlloc::findCached(int reg) const
{
	for (int i = 0; i < EntryCount; ++i)
		if (m_entries[i].reg == reg && (m_entries[i].xyzw == 0 || m_entries[i].xyzw == 15))
			return i;
	return -1;
}

void MicroVuRegAlloc::setEntry(const x86RegXMM& xmm, int reg, int xyzw)
{
	// isNeeded is left alone, so a later clearNeeded still merges or stores the lanes recorded
	// here.
	Entry& e = At(xmm);
	e.reg = reg;
	e.xyzw = xyzw;
	e.count = m_counter;
}
