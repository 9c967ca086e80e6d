/*
 * Turns a raw instruction word into operand numbers, a table slot, a mnemonic or a call into one
 * unit's tables. For a call, the word argument picks just the first entry; that entry, and a
 * dispatch entry on its way to a sub-table, go by the word stored in the unit's code, so the two
 * have to be the same. The slot functions walk the same path as plain arithmetic, which lets names
 * and slot kinds be looked up without touching a unit's state. Table sets are filled with the
 * undefined entry first, then populated from the operation list, and are constant afterwards.
 */
#pragma once

// Vector-unit instruction words: the operand fields, the register-usage record and the opcode tables.
//
// A pair is 8 bytes of micro memory: the lower instruction at PC, the upper at PC + 4. Bits 27-31 of the upper word
// are the control bits T, D, M, E, I; with I set the lower word is the value loaded into I and is never decoded.
//
// Every unit has two table sets of the same shape: execute entries (no arguments) and register-usage entries (fill
// a VuRegUsage). A set is eleven tables:
//     upper-64 by bits 0-5          slots 60-63 dispatch to upper sub-table (bits 0-1) by bits 6-10
//     lower-128 by bits 25-31       slot 64 dispatches to lower-64 by bits 0-5,
//                                   whose slots 60-63 dispatch to lower sub-table (bits 0-1) by bits 6-10
// Entries decode their operands from the unit's VuRegisterFile::code, which the caller stores first. Undefined
// slots do nothing (execute) and write nothing (usage). All four sets are built from the one list below, so a slot
// holds the same operation everywhere; the builder rejects a slot named twice at compile time.

#include "VU/VuRegisters.h"

#include <stdexcept>

// ----------------------------------------------------------------------------------------------------------------
// Operand fields
// ----------------------------------------------------------------------------------------------------------------
namespace VuField
{
// Bits 6-10. In an upper word whose bits 0-5 are 60-63 these same bits are the sub-table index, so
// such an operation has no fd operand to read. As an example, 0x01E31040 gives dest 15, ft 3, fs 2
// and fd 1, with slot 0 of the upper table, ADDx.
__fi u32 fd(u32 code)
{
	return (code >> 6) & 0x1F;
}
__fi u32 fs(u32 code)
{
	return (code >> 11) & 0x1F;
}
// Bits 16-20, all five kept, so the result covers VF0-VF31. it() reads the same place but drops
// the top bit, so the two must not be swapped: a field of 20 is 20 here and 4 there.
__fi u32 ft(u32 code)
{
	return (code >> 16) & 0x1F;
}
// Lane mask as a 4-bit value: x 8, y 4, z 2, w 1.
__fi u32 dest(u32 code)
{
	return (code >> 21) & 0xF;
}
// The broadcast lane counts up from x (0 x, 1 y, 2 z, 3 w), the opposite direction to the bits of
// dest(). The slot numbering makes this work: MULw is in slot 27, and 27 & 3 is 3. For the
// accumulator forms the same two bits pick the sub-table, so ADDAz is in USub2.
__fi u32 bc(u32 code)
{
	return code & 3;
}
// VI fields: the top bit of the 5-bit field is not part of the index.
__fi u32 it(u32 code)
{
	// A field of 17 gives 1. Masking to four bits keeps the index within VI0-VI15, so an operand
	// field cannot reach the special registers that start at index 16.
	return (code >> 16) & 0xF;
}
__fi u32 is(u32 code)
{
	return (code >> 11) & 0xF;
}
// Overlaps the sub-table index of the lower words just as fd() does for the upper ones, so it is
// an operand for slots of lower-64 below 60 and part of the opcode from 60 on.
__fi u32 id(u32 code)
{
	return (code >> 6) & 0xF;
}
// Bits 21-22, the low half of the four bits that dest() reads; ftf() takes the high half. The
// result is a lane number, not a mask: where dest() would read 13 (binary 1101), fsf is 1 and ftf
// is 3.
__fi u32 fsf(u32 code)
{
	return (code >> 21) & 3;
}
__fi u32 ftf(u32 code)
{
	return (code >> 23) & 3;
}
// Bits 6-10 as a signed value from -16 to 15. The left shift puts bit 10 in the sign position, and
// the arithmetic right shift copies it down while dropping bits 0-5: a field of 0x0F gives 15,
// 0x10 gives -16 and 0x1F gives -1.
__fi s32 imm5(u32 code)
{
	return static_cast<s32>(code << 21) >> 27;
}
// Bits 0-10 as a signed value from -1024 to 1023, by the same pair of shifts with nothing below
// the field to drop. 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
__fi s32 imm11(u32 code)
{
	return static_cast<s32>(code << 21) >> 21;
}
// Bits 0-10, and word bit 21 as bit 11 (bits 22-24 are not part of it).
__fi u32 imm12(u32 code)
{
	// Shifting right by 10 moves bit 21 to bit 11, and the mask 0x800 keeps that bit alone. Low
	// bits of 0x001 with bit 21 set give 0x801. The result is not sign-extended; a caller that
	// wants a signed value has to do that itself.
	return (code & 0x7FF) | ((code >> 10) & 0x800);
}
// Bits 0-10, and word bits 21-24 as bits 11-14.
__fi u32 imm15(u32 code)
{
	// The same shift as in imm12(), with a mask four bits wide. The upper part is the field dest()
	// reads, so an operation using this immediate has no lane mask. Low bits 0x7FF with bits 21-24
	// all set give 0x7FFF, the largest result; there is no negative one.
	return (code & 0x7FF) | ((code >> 10) & 0x7800);
}
__fi u32 imm24(u32 code)
{
	// Zero-extended, so 0xFFFFFF stays 16777215. The mask drops the opcode in bits 25-31 and bit
	// 24 with it.
	return code & 0xFFFFFF;
}
// The 4-bit mask of one lane (0 x .. 3 w).
__fi u32 laneMask(u32 lane)
{
	// Lane 0 gives 8 and lane 3 gives 1, matching the bit order of dest(). The lane has to be 0-3:
	// at 4 the unsigned subtraction wraps round and the shift count is far out of range.
	return 1u << (3 - lane);
}
} // namespace VuField

// Control bits of the upper word.
namespace VuUpperBit
{
inline constexpr u32 T = 1u << 27;
inline constexpr u32 D = 1u << 28;
inline constexpr u32 M = 1u << 29;
inline constexpr u32 E = 1u << 30;
inline constexpr u32 I = 1u << 31;
} // namespace VuUpperBit

// ----------------------------------------------------------------------------------------------------------------
// Register usage
// ----------------------------------------------------------------------------------------------------------------
enum class VuPipe : u8
{
	// Zero on purpose of the cleared record: a VuRegUsage set to all zeros reads as an operation
	// that occupies no pipe.
	None = 0,
	Fmac = 1,
	Fdiv = 2,
	Efu = 3,
	Ialu = 4,
	Branch = 5,
	Xgkick = 6,
};

// Bits of VuRegUsage::viWrite / viRead beyond VI0-VI15 and the special VI indices 16-18 and 20-23.
inline constexpr u32 REG_ACC_BIT = 19; // the accumulator, not VI19
// Needed because register number 0 in vfRead0 or vfRead1 looks the same as a field left at zero in
// a cleared record. The bit lies above the highest special VI index, 23, so it cannot be mistaken
// for a VI register.
inline constexpr u32 REG_VF0_BIT = 24; // viRead only: a VF source operand is VF0

// What one operation occupies and touches. An entry writes pipe, vfWrite, vfRead0, vfRead1, viWrite and viRead;
// masks and cycles only where its operation has them, so the caller hands over a cleared record.
struct VuRegUsage
{
	VuPipe pipe;
	u8 vfWrite;
	u8 vfWriteMask;
	u8 vfRead0Mask;
	u8 vfRead1Mask;
	// Both source numbers follow both source masks in memory, so the order is mask, mask, number,
	// number. A positional initializer that pairs each number with its mask would put values in
	// the wrong fields.
	u8 vfRead0;
	u8 vfRead1;
	// Fills byte 7, so the gap before the 4-byte fields is a named member that clearing or copying
	// the record covers.
	u8 pad;
	// One bit per register, counted by index: a write to VI5 is 0x20 and a write to the
	// accumulator is 1 << 19, or 0x80000. One word can therefore name several registers at once.
	u32 viWrite;
	// Uses the same bit numbers as viWrite, so ANDing one operation's viWrite with another's
	// viRead leaves exactly the registers they share. The VF0 bit belongs to this field alone and
	// so drops out of such a test.
	u32 viRead;
	u32 cycles;
};
// The two checks fix the layout: eight single bytes at offsets 0-7, then three 32-bit fields at 8,
// 12 and 16. Adding a field or widening one of the bytes stops the build here.
static_assert(sizeof(VuRegUsage) == 20);
static_assert(offsetof(VuRegUsage, viWrite) == 8);

// ----------------------------------------------------------------------------------------------------------------
// Tables
// ----------------------------------------------------------------------------------------------------------------
using VuExecFn = void (*)();
using VuUsageFn = void (*)(VuRegUsage*);

// Fn is the entry's signature, VuExecFn or VuUsageFn. Sharing one shape is what lets a VuSlot
// found from a word address the same operation in either kind of set. The eleven tables hold 64 +
// 128 + 128 + 64 + 128 = 512 entries.
template <typename Fn>
struct VuTableSet
{
	// Operations fill slots 0-47 and dispatch entries 60-63. Slots 48-59 are undefined but still
	// need a callable entry, since the lookup calls whatever it finds there without a test.
	Fn upper64[64];
	// The first index is bits 0-1 of the word and the second is bits 6-10, so the four accumulator
	// forms of one operation share the second index and differ in the first. lowerSub is indexed
	// the same way.
	Fn upperSub[4][32];
	// Indexed by the whole top seven bits, so no value of a 32-bit word can fall outside it.
	Fn lower128[128];
	Fn lower64[64];
	Fn lowerSub[4][32];
};

// The index is the unit number, 0 or 1, and it is not checked by the lookups below. Each unit has
// sets of its own because an entry takes no unit argument and has to know whose registers it works
// on.
extern const VuTableSet<VuExecFn> vuExecTables[2];
extern const VuTableSet<VuUsageFn> vuUsageTables[2];

// The tables of a set, for naming slots (u64:n, usubk:n, 128:n, 64:n, subk:n).
enum class VuTable : u8
{
	U64,
	// The four upper sub-tables must stay consecutive and in this order: vuUpperSlot() finds one
	// by adding 0-3 to USub0. Inserting a value between them would send words to the wrong table
	// without a compile error.
	USub0,
	USub1,
	USub2,
	USub3,
	L128,
	L64,
	// The same holds for these four, which vuLowerSlot() reaches by adding to LSub0.
	LSub0,
	LSub1,
	LSub2,
	LSub3,
};

// Names a place in a table set without saying which unit or which kind of set, so one value serves
// for execute, usage and name lookups. The index has to fit the table: below 128 for L128, 64 for
// U64 and L64, and 32 for the sub-tables.
struct VuSlot
{
	VuTable table;
	u8 index;
	bool operator==(const VuSlot&) const = default;
};

// The slot that finally holds the operation of a word (after every dispatch entry).
__fi VuSlot vuUpperSlot(u32 word)
{
	// For low bits 0x2BD, bits 0-5 are 61 and bits 6-10 are 10, which gives USub1 slot 10, MADDA.
	// Since 60-63 are redirected, the result is not a dispatch entry, but it may be an undefined
	// slot: low bits of 50 give U64 slot 50, which holds no operation.
	const u32 n = word & 0x3F;
	if (n >= 60)
		return {static_cast<VuTable>(static_cast<u8>(VuTable::USub0) + (n - 60)), static_cast<u8>((word >> 6) & 0x1F)};
	return {VuTable::U64, static_cast<u8>(n)};
}
__fi VuSlot vuLowerSlot(u32 word)
{
	// The word is unsigned, so the shift brings in zeros and the value is 0-127. Any value but 64
	// is final here, defined or not; bits 0-5 are then operand bits and must not be read as an
	// opcode.
	const u32 n = word >> 25;
	if (n != 64)
		return {VuTable::L128, static_cast<u8>(n)};
	// 0x80000030 has 48 here and stops at L64 slot 48, IADD. 0x8000033C has 60 with 12 in bits
	// 6-10, and so ends at LSub0 slot 12, MOVE.
	const u32 m = word & 0x3F;
	if (m >= 60)
		return {static_cast<VuTable>(static_cast<u8>(VuTable::LSub0) + (m - 60)), static_cast<u8>((word >> 6) & 0x1F)};
	return {VuTable::L64, static_cast<u8>(m)};
}

// Building table sets at compile time (the VU engines build theirs from the operation list below).
template <typename Set>
constexpr auto& vuTableSlot(Set& set, VuTable table, u32 index)
{
	// Returns a reference into the set, so the caller can both test and replace the entry. The
	// deduced return type needs every case to yield the same element type, which holds because all
	// tables of a set share one Fn. An index past the end of a table is rejected when this is
	// evaluated at compile time.
	switch (table)
	{
		case VuTable::U64: return set.upper64[index];
		case VuTable::USub0: return set.upperSub[0][index];
		case VuTable::USub1: return set.upperSub[1][index];
		case VuTable::USub2: return set.upperSub[2][index];
		case VuTable::USub3: return set.upperSub[3][index];
		case VuTable::L128: return set.lower128[index];
		case VuTable::L64: return set.lower64[index];
		case VuTable::LSub0: return set.lowerSub[0][index];
		case VuTable::LSub1: return set.lowerSub[1][index];
		case VuTable::LSub2: return set.lowerSub[2][index];
		case VuTable::LSub3: return set.lowerSub[3][index];
	}
	// Reached when the value is not one of the enumerators. In a constant expression a throw is
	// not allowed, so a bad table turns into a build error rather than an exception.
	throw std::logic_error("bad table");
}

// Has to run before the first vuTablePlace(), with the same value later passed there as undefined.
// Entries left as null pointers would differ from that value, and the first operation placed would
// be taken for a second one.
template <typename T>
constexpr void vuTableFill(VuTableSet<T>& set, T value)
{
	for (T& e : set.upper64)
		e = value;
	for (auto& sub : set.upperSub)
		for (T& e : sub)
			e = value;
	for (T& e : set.lower128)
		e = value;
	for (T& e : set.lower64)
		e = value;
	for (auto& sub : set.lowerSub)
		for (T& e : sub)
			e = value;
}

// Places an entry; naming a slot twice (or a dispatch slot) stops the build, since this runs at compile time.
template <typename T>
constexpr void vuTablePlace(VuTableSet<T>& set, VuTable table, u32 index, T entry, T undefined)
{
	// A reference, so the test and the store below work on the table itself; a copy would leave
	// the set unchanged.
	T& slot = vuTableSlot(set, table, index);
	// Occupied means different from the undefined entry. If ADDx and another operation both named
	// U64 slot 0, the second call would find the first one's entry here and throw. An operation
	// therefore needs an entry distinct from undefined, even if it does nothing, or a second use
	// of its slot would go unnoticed.
	if (slot != undefined)
		throw std::logic_error("two operations in one VU table slot");
	slot = entry;
}

// The mnemonic held in a slot ("ADDx", "MOVE", ...), nullptr for an undefined slot or a dispatch entry.
const char* vuSlotName(VuSlot slot);
// The slot has already been followed through the dispatch entries, so nullptr here means that the
// word names no operation. Callers that print the name have to handle that case.
inline const char* vuUpperName(u32 word)
{
	return vuSlotName(vuUpperSlot(word));
}
inline const char* vuLowerName(u32 word)
{
	return vuSlotName(vuLowerSlot(word));
}

// What a slot of a built table set holds; the checks of the tables and the disassembler read it.
enum class VuSlotKind : u8
{
	Undefined,
	// Covers nine slots of a set: 60-63 of upper-64, 64 of lower-128 and 60-63 of lower-64.
	// vuUpperSlot() and vuLowerSlot() do not return any of these, so a caller meets this kind when
	// it walks the tables by index.
	Dispatch,
	Operation,
};
// The unit is a parameter although a slot means the same operation in both, because this reports
// on one particular built set. Comparing the answers for both units and both kinds of set shows
// whether they agree.
VuSlotKind vuExecSlotKind(u32 unit, VuSlot slot);
VuSlotKind vuUsageSlotKind(u32 unit, VuSlot slot);

// Top-level lookups, as the step calls them. The caller stores the word in `code` first.
__fi void vuExecUpper(u32 unit, u32 word)
{
	// One indexed call with no branch: the mask keeps the index below 64, and undefined slots hold
	// a callable entry. For slots 60-63 the call lands on a dispatch entry, which takes no
	// argument and so depends on code to find the sub-table.
	vuExecTables[unit].upper64[word & 0x3F]();
}
__fi void vuExecLower(u32 unit, u32 word)
{
	vuExecTables[unit].lower128[word >> 25]();
}
__fi void vuUsageUpper(u32 unit, u32 word, VuRegUsage* usage)
{
	// The record has to be cleared before each call: an undefined slot writes nothing, so values
	// from the previous operation would otherwise be taken as this one's.
	vuUsageTables[unit].upper64[word & 0x3F](usage);
}
__fi void vuUsageLower(u32 unit, u32 word, VuRegUsage* usage)
{
	// Upper and lower halves need a record each, because an entry overwrites pipe and the register
	// fields rather than merging into them. code must hold the lower word by now, not the upper
	// one looked up before it.
	vuUsageTables[unit].lower128[word >> 25](usage);
}

// ----------------------------------------------------------------------------------------------------------------
// The operation list: X(mnemonic, table, index). Each mnemonic has an execute entry vuOp_<name><unit> and a
// register-usage routine vuUsage_<name>(code, record).
// ----------------------------------------------------------------------------------------------------------------
#define VU_UPPER_OP_LIST(X)                                                                                            \
	X(ADDx, U64, 0)                                                                                                    \
	X(ADDy, U64, 1)                                                                                                    \
	X(ADDz, U64, 2)                                                                                                    \
	X(ADDw, U64, 3)                                                                                                    \
	X(SUBx, U64, 4)                                                                                                    \
	X(SUBy, U64, 5)                                                                                                    \
	X(SUBz, U64, 6)                                                                                                    \
	X(SUBw, U64, 7)                                                                                                    \
	X(MADDx, U64, 8)                                                                                                   \
	X(MADDy, U64, 9)                                                                                                   \
	X(MADDz, U64, 10)                                                                                                  \
	X(MADDw, U64, 11)                                                                                                  \
	X(MSUBx, U64, 12)                                                                                                  \
	X(MSUBy, U64, 13)                                                                                                  \
	X(MSUBz, U64, 14)                                                                                                  \
	X(MSUBw, U64, 15)                                                                                                  \
	X(MAXx, U64, 16)                                                                                                   \
	X(MAXy, U64, 17)                                                                                                   \
	X(MAXz, U64, 18)                                                                                                   \
	X(MAXw, U64, 19)                                                                                                   \
	X(MINIx, U64, 20)                                                                                                  \
	X(MINIy, U64, 21)                                                                                                  \
	X(MINIz, U64, 22)                                                                                                  \
	X(MINIw, U64, 23)                                                                                                  \
	X(MULx, U64, 24)                                                                                                   \
	X(MULy, U64, 25)                                                                                                   \
	X(MULz, U64, 26)                                                                                                   \
	X(MULw, U64, 27)                                                                                                   \
	X(MULq, U64, 28)                                                                                                   \
	X(MAXi, U64, 29)                                                                                                   \
	X(MULi, U64, 30)                                                                                                   \
	X(MINIi, U64, 31)                                                                                                  \
	X(ADDq, U64, 32)                                                                                                   \
	X(MADDq, U64, 33)                                                                                                  \
	X(ADDi, U64, 34)                                                                                                   \
	X(MADDi, U64, 35)                                                                                                  \
	X(SUBq, U64, 36)                                                                                                   \
	X(MSUBq, U64, 37)                                                                                                  \
	X(SUBi, U64, 38)                                                                                                   \
	X(MSUBi, U64, 39)                                                                                                  \
	X(ADD, U64, 40)                                                                                                    \
	X(MADD, U64, 41)                                                                                                   \
	X(MUL, U64, 42)                                                                                                    \
	X(MAX, U64, 43)                                                                                                    \
	X(SUB, U64, 44)                                                                                                    \
	X(MSUB, U64, 45)                                                                                                   \
	X(OPMSUB, U64, 46)                                                                                                 \
	X(MINI, U64, 47)                                                                                                   \
	X(ADDAx, USub0, 0)                                                                                                 \
	X(ADDAy, USub1, 0)                                                                                                 \
	X(ADDAz, USub2, 0)                                                                                                 \
	X(ADDAw, USub3, 0)                                                                                                 \
	X(SUBAx, USub0, 1)                                                                                                 \
	X(SUBAy, USub1, 1)                                                                                                 \
	X(SUBAz, USub2, 1)                                                                                                 \
	X(SUBAw, USub3, 1)                                                                                                 \
	X(MADDAx, USub0, 2)                                                                                                \
	X(MADDAy, USub1, 2)                                                                                                \
	X(MADDAz, USub2, 2)                                                                                                \
	X(MADDAw, USub3, 2)                                                                                                \
	X(MSUBAx, USub0, 3)                                                                                                \
	X(MSUBAy, USub1, 3)                                                                                                \
	X(MSUBAz, USub2, 3)                                                                                                \
	X(MSUBAw, USub3, 3)                                                                                                \
	X(ITOF0, USub0, 4)                                                                                                 \
	X(ITOF4, USub1, 4)                                                                                                 \
	X(ITOF12, USub2, 4)                                                                                                \
	X(ITOF15, USub3, 4)                                                                                                \
	X(FTOI0, USub0, 5)                                                                                                 \
	X(FTOI4, USub1, 5)                                                                                                 \
	X(FTOI12, USub2, 5)                                                                                                \
	X(FTOI15, USub3, 5)                                                                                                \
	X(MULAx, USub0, 6)                                                                                                 \
	X(MULAy, USub1, 6)                                                                                                 \
	X(MULAz, USub2, 6)                                                                                                 \
	X(MULAw, USub3, 6)                                                                                                 \
	X(MULAq, USub0, 7)                                                                                                 \
	X(ABS, USub1, 7)                                                                                                   \
	X(MULAi, USub2, 7)                                                                                                 \
	X(CLIP, USub3, 7)                                                                                                  \
	X(ADDAq, USub0, 8)                                                                                                 \
	X(MADDAq, USub1, 8)                                                                                                \
	X(ADDAi, USub2, 8)                                                                                                 \
	X(MADDAi, USub3, 8)                                                                                                \
	X(SUBAq, USub0, 9)                                                                                                 \
	X(MSUBAq, USub1, 9)                                                                                                \
	X(SUBAi, USub2, 9)                                                                                                 \
	X(MSUBAi, USub3, 9)                                                                                                \
	X(ADDA, USub0, 10)                                                                                                 \
	X(MADDA, USub1, 10)                                                                                                \
	X(MULA, USub2, 10)                                                                                                 \
	X(SUBA, USub0, 11)                                                                                                 \
	X(MSUBA, USub1, 11)                                                                                                \
	X(OPMULA, USub2, 11)                                                                                               \
	X(NOP, USub3, 11)

// Slots missing from the rows stay undefined, such as L128 slot 25 between FMEQ and FMAND. The
// dispatch slots are not listed either, and adding a row for one would stop the build. To find the
// word for a row, combine its numbers: EATANxy in LSub0 slot 29 has 60 in bits 0-5 and 29 in bits
// 6-10, so with all operand fields zero it is 0x8000077C.
#define VU_LOWER_OP_LIST(X)                                                                                            \
	X(LQ, L128, 0)                                                                                                     \
	X(SQ, L128, 1)                                                                                                     \
	X(ILW, L128, 4)                                                                                                    \
	X(ISW, L128, 5)                                                                                                    \
	X(IADDIU, L128, 8)                                                                                                 \
	X(ISUBIU, L128, 9)                                                                                                 \
	X(FCEQ, L128, 16)                                                                                                  \
	X(FCSET, L128, 17)                                                                                                 \
	X(FCAND, L128, 18)                                                                                                 \
	X(FCOR, L128, 19)                                                                                                  \
	X(FSEQ, L128, 20)                                                                                                  \
	X(FSSET, L128, 21)                                                                                                 \
	X(FSAND, L128, 22)                                                                                                 \
	X(FSOR, L128, 23)                                                                                                  \
	X(FMEQ, L128, 24)                                                                                                  \
	X(FMAND, L128, 26)                                                                                                 \
	X(FMOR, L128, 27)                                                                                                  \
	X(FCGET, L128, 28)                                                                                                 \
	X(B, L128, 32)                                                                                                     \
	X(BAL, L128, 33)                                                                                                   \
	X(JR, L128, 36)                                                                                                    \
	X(JALR, L128, 37)                                                                                                  \
	X(IBEQ, L128, 40)                                                                                                  \
	X(IBNE, L128, 41)                                                                                                  \
	X(IBLTZ, L128, 44)                                                                                                 \
	X(IBGTZ, L128, 45)                                                                                                 \
	X(IBLEZ, L128, 46)                                                                                                 \
	X(IBGEZ, L128, 47)                                                                                                 \
	X(IADD, L64, 48)                                                                                                   \
	X(ISUB, L64, 49)                                                                                                   \
	X(IADDI, L64, 50)                                                                                                  \
	X(IAND, L64, 52)                                                                                                   \
	X(IOR, L64, 53)                                                                                                    \
	X(MOVE, LSub0, 12)                                                                                                 \
	X(MR32, LSub1, 12)                                                                                                 \
	X(LQI, LSub0, 13)                                                                                                  \
	X(SQI, LSub1, 13)                                                                                                  \
	X(LQD, LSub2, 13)                                                                                                  \
	X(SQD, LSub3, 13)                                                                                                  \
	X(DIV, LSub0, 14)                                                                                                  \
	X(SQRT, LSub1, 14)                                                                                                 \
	X(RSQRT, LSub2, 14)                                                                                                \
	X(WAITQ, LSub3, 14)                                                                                                \
	X(MTIR, LSub0, 15)                                                                                                 \
	X(MFIR, LSub1, 15)                                                                                                 \
	X(ILWR, LSub2, 15)                                                                                                 \
	X(ISWR, LSub3, 15)                                                                                                 \
	X(RNEXT, LSub0, 16)                                                                                                \
	X(RGET, LSub1, 16)                                                                                                 \
	X(RINIT, LSub2, 16)                                                                                                \
	X(RXOR, LSub3, 16)                                                                                                 \
	X(MFP, LSub0, 25)                                                                                                  \
	X(XTOP, LSub0, 26)                                                                                                 \
	X(XITOP, LSub1, 26)                                                                                                \
	X(XGKICK, LSub0, 27)                                                                                               \
	X(ESADD, LSub0, 28)                                                                                                \
	X(ERSADD, LSub1, 28)                                                                                               \
	X(ELENG, LSub2, 28)                                                                                                \
	X(ERLENG, LSub3, 28)                                                                                               \
	X(EATANxy, LSub0, 29)                                                                                              \
	X(EATANxz, LSub1, 29)                                                                                              \
	X(ESUM, LSub2, 29)                                                                                                 \
	X(ESQRT, LSub0, 30)                                                                                                \
	X(ERSQRT, LSub1, 30)                                                                                               \
	X(ERCPR, LSub2, 30)                                                                                                \
	X(WAITP, LSub3, 30)                                                                                                \
	X(ESIN, LSub0, 31)                                                                                                 \
	X(EATAN, LSub1, 31)                                                                                                \
	X(EEXP, LSub2, 31)

// Nothing separates the rows, so X has to supply its own semicolon or comma. The table argument is
// a bare name such as U64, which X must qualify as VuTable::U64 where it needs the enumerator. A
// new row also needs its execute entry for both units and its usage routine, since the sets are
// built from the same rows.
#define VU_OP_LIST(X) VU_UPPER_OP_LIST(X) VU_LOWER_OP_LIST(X)
