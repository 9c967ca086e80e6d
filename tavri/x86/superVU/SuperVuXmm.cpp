/*
 * Works in two passes over the same records. A dry run, superVuAllocateXmm, walks a block and its
 * children, drives the shared recSlots table with real slot cache calls whose output lands in a
 * scratch buffer, and stores the slot numbers picked for each half in its record.
 * superVuBuildOpInfo then claims those same slots again for one half and packs their numbers into
 * the info word, so the dry run has to come first. Both passes change recSlots, which therefore
 * has to follow the records in order.
 */
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <iterator>
#include <vector>

namespace
{
using namespace SuperVuRecord;
using Iter = std::list<SuperVuInstruction>::iterator;

const VuRegUsage& Half(const SuperVuInstruction& r, int h)
{
	return h ? r.upperUsage : r.lowerUsage;
}

// A write counts as a use as well as a read, because a destination also needs a slot for its
// register.
bool UsesVf(const SuperVuInstruction& r, u32 reg)
{
	for (const VuRegUsage* u : {&r.lowerUsage, &r.upperUsage})
		if (u->vfRead0 == reg || u->vfRead1 == reg || u->vfWrite == reg)
			return true;
	return false;
}
bool UpperUsesAcc(const SuperVuInstruction& r)
{
	return ((r.upperUsage.viRead | r.upperUsage.viWrite) & SuperVuMask::Acc) != 0;
}
bool ReadsAcc(const VuRegUsage& u)
{
	return (u.viRead & SuperVuMask::Acc) != 0;
}
bool WritesAcc(const VuRegUsage& u)
{
	return (u.viWrite & SuperVuMask::Acc) != 0;
}
bool ReadsVf0(const VuRegUsage& u)
{
	return (u.viRead & SuperVuMask::Vf0) != 0;
}

// 1000 minus the records from `from` to the next one that `uses` (the block's end ends the count).
template <typename Pred>
u16 Age(Iter from, Iter end, int distance, Pred uses)
{
	for (Iter it = from; it != end; ++it, ++distance)
		if (uses(*it))
			break;
	// A use in the first record looked at, with distance 0, gives 1000, and one three records
	// further gives 997, so a higher age means a nearer use.
	return static_cast<u16>(1000 - distance);
}

void AgeSlots(SuperVuBlock& b, Iter at, int h)
{
	const Iter end = b.instructions.end();
	// The lower half counts from its own pair at distance 0, the upper half from the following
	// record at distance 1, so a use in the next record gives 999 either way.
	const Iter from = h ? std::next(at) : at;
	const int start = h ? 1 : 0;
	for (x86Emitter::XmmSlot& s : recSlots.xmmSlots)
	{
		if (!s.inuse)
			continue;
		if (s.type == XmmVuVf)
		{
			const u32 reg = static_cast<u32>(s.reg);
			// In the upper half the aging stops at the first register the lower half of the same pair uses.
			if (h && (at->lowerUsage.vfRead0 == reg || at->lowerUsage.vfRead1 == reg || at->lowerUsage.vfWrite == reg))
				break;
			s.age = Age(from, end, start, [reg](const SuperVuInstruction& r) { return UsesVf(r, reg); });
		}
		else
			s.age = Age(from, end, start, [](const SuperVuInstruction& r) { return UpperUsesAcc(r); });
	}
}

// The next record after `at` (inserted ones included), or null at the block's end.
const SuperVuInstruction* Next(SuperVuBlock& b, Iter at)
{
	const Iter n = std::next(at);
	return n == b.instructions.end() ? nullptr : &*n;
}

// Hands a source's slot over to the destination: its value is written back first when it is still needed.
void TakeOver(int slot, bool writeBack, XmmSlotType type, int reg)
{
	x86Emitter::XmmSlot& s = recSlots.xmmSlots[slot];
	// Without the write-back the old value is simply forgotten, which is right only when nothing
	// later needs it.
	if (writeBack)
		xmmSlotFree(slot);
	s.inuse = 1;
	s.type = type;
	s.reg = reg;
	s.mode = SlotModeWrite;
	s.needed = 1;
	s.vu = static_cast<u8>(recSlots.currentVu == &vuRegs[1]);
}

// Picks the slots of one half: sources first, then the destination, then temporaries. The lower
// half relies on xmmWrite[1], so the upper half must be chosen before it.
void ChooseHalf(SuperVuBlock& b, Iter at, int h)
{
	SuperVuInstruction& r = *at;
	const VuRegUsage& u = Half(r, h);
	AgeSlots(b, at, h);

	// Marking all operands before the first allocation keeps one operand from pushing another out
	// of its slot.
	if (u.vfRead0)
		xmmSlotMarkVfNeeded(u.vfRead0);
	if (u.vfRead1)
		xmmSlotMarkVfNeeded(u.vfRead1);
	if (u.vfWrite)
		xmmSlotMarkVfNeeded(u.vfWrite);
	if (ReadsAcc(u))
		xmmSlotMarkVuAccNeeded();
	if (ReadsVf0(u))
		xmmSlotMarkVfNeeded(0);

	// -1 stands for no slot, and superVuBuildOpInfo skips such operands.
	r.xmmRead0[h] = r.xmmRead1[h] = r.xmmAcc[h] = r.xmmWrite[h] = r.xmmTemp[h] = -1;
	if (u.vfRead0 || ReadsVf0(u))
		r.xmmRead0[h] = static_cast<s8>(xmmSlotAllocVuVf(-1, u.vfRead0, SlotModeRead));
	if (u.vfRead1 || (ReadsVf0(u) && u.vfRead1Mask != 0xff))
		r.xmmRead1[h] = static_cast<s8>(xmmSlotAllocVuVf(-1, u.vfRead1, SlotModeRead));
	if (ReadsAcc(u))
		r.xmmAcc[h] = static_cast<s8>(xmmSlotAllocVuAcc(-1, SlotModeRead));

	const bool accDest = WritesAcc(u) && !u.vfWrite;
	if (u.vfWrite || accDest)
	{
		const XmmSlotType type = accDest ? XmmVuAcc : XmmVuVf;
		const int reg = accDest ? 0 : u.vfWrite;
		int slot = -1;
		// A partial write keeps the other lanes, so the old value has to be loaded too and no
		// source slot can be taken over.
		if (u.vfWriteMask != 0xf)
			slot = accDest ? xmmSlotAllocVuAcc(-1, SlotModeRead | SlotModeWrite)
						   : xmmSlotAllocVuVf(-1, reg, SlotModeRead | SlotModeWrite);
		else if ((slot = xmmSlotOf(reg, type)) >= 0)
			slot = accDest ? xmmSlotAllocVuAcc(slot, SlotModeWrite) : xmmSlotAllocVuVf(slot, reg, SlotModeWrite);
		else
		{
			const SuperVuInstruction* next = Next(b, at);
			const int upperDest = h ? -1 : r.xmmWrite[1];
			struct Candidate
			{
				int slot;
				u32 bit; // its value's bit in the VF masks
				bool isAcc;
			};
			const Candidate candidates[3] = {
				{ReadsAcc(u) ? r.xmmAcc[h] : -1, SuperVuMask::Acc, true},
				{r.xmmRead0[h], u.vfRead0 ? (1u << u.vfRead0) : 0, false},
				{r.xmmRead1[h], u.vfRead1 ? (1u << u.vfRead1) : 0, false},
			};
			for (const Candidate& c : candidates)
			{
				// A lower op must not take the slot that the upper op of the same pair writes.
				if (c.slot < 0 || c.slot == upperDest)
					continue;
				bool qualifies;
				bool writeBack;
				if (!next)
				{
					qualifies = true; // the block ends: every value goes home anyway
					writeBack = true;
				}
				else if (c.isAcc)
				{
					const bool live = next->vfLiveIn & c.bit;
					qualifies = !(next->vfUsedLater & c.bit) || !live;
					writeBack = live;
				}
				else
				{
					const bool live = next->vfLiveIn & c.bit;
					// A source that is live and used later keeps its slot. One that is live but
					// not used later is written home and then taken, and a dead one is taken
					// without a store. VF0 has no bit here, so it is passed over.
					qualifies = c.bit != 0 && !((next->vfUsedLater & c.bit) && live);
					writeBack = live;
				}
				if (!qualifies)
					continue;
				TakeOver(c.slot, writeBack, type, reg);
				slot = c.slot;
				break;
			}
			if (slot < 0)
				slot = accDest ? xmmSlotAllocVuAcc(-1, SlotModeWrite) : xmmSlotAllocVuVf(-1, reg, SlotModeWrite);
		}
		r.xmmWrite[h] = static_cast<s8>(slot);
	}

	int temp = -1;
	if (h || u.vfWrite || WritesAcc(u) || u.vfRead0 || u.vfRead1 || ReadsVf0(u))
		temp = xmmSlotAllocTemp(-1, XmmDomainFloat);
	std::vector<int> temps;
	if (temp >= 0)
		temps.push_back(temp);
	// The upper destination sits in a register the lower op reads, so the pair needs one more
	// register to keep the two values apart.
	if (!h && r.xmmWrite[1] >= 0 && (r.xmmWrite[1] == r.xmmRead0[0] || r.xmmWrite[1] == r.xmmRead1[0]))
	{
		r.xmmTemp[0] = static_cast<s8>(xmmSlotAllocTemp(-1, XmmDomainFloat));
		temps.push_back(r.xmmTemp[0]);
	}
	int extra[2] = {0, 0};
	const int extras = h ? (superVuIsUpperClip(r) ? 2 : 0) : ((r.lowerUsage.viWrite & SuperVuMask::P) ? 1 : 0);
	for (int e = 0; e < extras; ++e)
	{
		extra[e] = xmmSlotAllocTemp(-1, XmmDomainFloat);
		temps.push_back(extra[e]);
	}
	// Freed only once all are allocated, so that the temporaries of one half differ from each
	// other.
	for (int t : temps)
		xmmSlotFree(t);
	// Temporary 5 with extras 6 and 7 packs to 0x70605, one byte for each slot.
	r.extraXmm[h] = (temp >= 0 ? temp : static_cast<s32>(SuperVuInfo::NoTemp)) | (extra[0] << 8) | (extra[1] << 16);
	if (extras == 1 && temp < 0)
		r.extraXmm[h] = extra[0] | (extra[0] << 8); // the extra register serves as the temporary too
	xmmSlotsClearNeeded();
}

void AllocateBlock(SuperVuBlock& b, u32 vu)
{
	// The mark also ends the recursion when blocks form a loop.
	if (b.type & SuperVuBlockType::Visited)
		return;
	b.type |= SuperVuBlockType::Visited;
	for (x86Emitter::XmmSlot& s : recSlots.xmmSlots)
		s = x86Emitter::XmmSlot{};
	for (Iter it = b.instructions.begin(); it != b.instructions.end(); ++it)
	{
		if (it->isInserted())
			continue;
		// Upper before lower, as the lower choice checks the upper destination.
		ChooseHalf(b, it, 1);
		ChooseHalf(b, it, 0);
	}
	for (SuperVuBlock* child : b.children)
		AllocateBlock(*child, vu);
}

// Where the slot cache's loads and stores go while nothing is really emitted.
u8* ScratchCode()
{
	static std::vector<u8> scratch(1 << 20);
	return scratch.data();
}
} // namespace

// The info word's temporary was already freed by superVuBuildOpInfo, so its slot looks free and
// has to be skipped by number.
int superVuExtraTempXmm(u32 info)
{
	const int temp = static_cast<int>((info >> 24) & 0xf);
	for (int slot = 0; slot < x86Emitter::XmmSlotCount; ++slot)
	{
		if (slot == temp || recSlots.xmmSlots[slot].inuse)
			continue;
		return xmmSlotAllocTemp(slot, XmmDomainFloat);
	}
	return -1;
}

bool superVuIsUpperClip(const SuperVuInstruction& r)
{
	return (r.upperWord & 0x7ff) == 0x1ff;
}

void superVuAllocateXmm(SuperVuBlock& block, u32 vu)
{
	u8* const saved = x86Emitter::EmitPtr;
	VuRegisterFile* const savedVu = recSlots.currentVu;
	recSlots.currentVu = &vuRegs[vu];
	x86Emitter::EmitPtr = ScratchCode();
	AllocateBlock(block, vu);
	// Leaves no trace of the last block's choices in the table.
	for (x86Emitter::XmmSlot& s : recSlots.xmmSlots)
		s = x86Emitter::XmmSlot{};
	x86Emitter::EmitPtr = saved;
	recSlots.currentVu = savedVu;
}

u32 superVuBuildOpInfo(int h, SuperVuInstruction& r)
{
	const VuRegUsage& u = Half(r, h);
	const u32 word = h ? r.upperWord : r.lowerWord;
	const int s0 = r.xmmRead0[h], s1 = r.xmmRead1[h], a = r.xmmAcc[h], d = r.xmmWrite[h];
	// Naming the slot explicitly makes the cache use the recorded choice instead of picking anew.
	if (s0 >= 0)
		xmmSlotAllocVuVf(s0, u.vfRead0, SlotModeRead);
	if (s1 >= 0)
		xmmSlotAllocVuVf(s1, u.vfRead1, SlotModeRead);
	if (a >= 0 && ReadsAcc(u))
		xmmSlotAllocVuAcc(a, SlotModeRead);
	const u8 writeMode = SlotModeWrite | (u.vfWriteMask != 0xf ? SlotModeRead : 0);
	if (d >= 0)
	{
		if (u.vfWrite)
			xmmSlotAllocVuVf(d, u.vfWrite, writeMode);
		else if (WritesAcc(u))
			xmmSlotAllocVuAcc(d, writeMode);
	}

	u32 info = SuperVuInfo::Always;
	if (s0 >= 0)
		info |= static_cast<u32>(s0) << 8;
	if (s1 >= 0)
		info |= static_cast<u32>(s1) << 12;
	if (a >= 0)
		info |= static_cast<u32>(a) << 20;
	// A destination encoded in the ft field goes into the Ft nibble if no second source holds it.
	// Otherwise, sources 1 and 2, destination 3 and temporary 4 give 0x04032140 before the flag
	// bit.
	if (d >= 0)
		info |= static_cast<u32>(d) << ((u.vfWrite == VuField::ft(word) && s1 < 0) ? 12 : 16);

	std::vector<int> temps;
	if (!(r.extraXmm[h] & SuperVuInfo::NoTemp))
	{
		const int t = r.extraXmm[h] & 0xf;
		temps.push_back(xmmSlotAllocTemp(t, XmmDomainFloat));
		info |= static_cast<u32>(t) << 24;
	}
	if (!h && r.xmmTemp[0] >= 0)
		temps.push_back(xmmSlotAllocTemp(r.xmmTemp[0], XmmDomainFloat));
	if (h && superVuIsUpperClip(r))
	{
		const int e0 = (r.extraXmm[1] >> 8) & 0xff, e1 = (r.extraXmm[1] >> 16) & 0xff;
		temps.push_back(xmmSlotAllocTemp(e0, XmmDomainFloat));
		temps.push_back(xmmSlotAllocTemp(e1, XmmDomainFloat));
		// The two extras replace the destination and ACC nibbles, so an emitter for CLIP must read
		// those as scratch registers.
		info = (info & ~0x00ff0000u) | (static_cast<u32>(e0) << 16) | (static_cast<u32>(e1) << 20);
	}
	else if (!h && (r.lowerUsage.viWrite & SuperVuMask::P))
	{
		const int e0 = (r.extraXmm[0] >> 8) & 0xff;
		temps.push_back(xmmSlotAllocTemp(e0, XmmDomainFloat));
		info = (info & ~0x000f0000u) | (static_cast<u32>(e0) << 16);
	}
	for (int t : temps)
		xmmSlotFree(t);
	const u32 flags = SuperVuMask::Status | SuperVuMask::Mac;
	// Either half writing flags sets the bit in the info words of both halves.
	if ((r.lowerUsage.viWrite | r.upperUsage.viWrite) & flags)
		info |= SuperVuInfo::WritesFlags;
	return info;
}
