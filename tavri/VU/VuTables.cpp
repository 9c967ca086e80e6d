// The four table sets (execute and register usage, for each unit), built at compile time from the one operation
// list of VuOpcodes.h.

#include "VU/VuOpcodes.h"
#include "VU/VuOps.h"
#include "VU/VuRegUsage.h"

#include <algorithm>
#include <iterator>

namespace
{
// Does nothing, so an undefined encoding runs as a no-op. Its address also marks undefined slots:
// kindOf compares entries against it.
template <int U>
void vuUndefinedExec()
{
}
// Leaves the caller's record as it was, so whatever the record held before the call is still there
// afterwards.
template <int U>
void vuUndefinedUsage(VuRegUsage*)
{
}

// Dispatch entries read the unit's code word again and hand on to the next table; they do no work of their own.
template <int U, int K>
void vuDispatchUpperSub()
{
	vuExecTables[U].upperSub[K][(vuRegs[U].code >> 6) & 0x1F]();
}
template <int U>
void vuDispatchLower64()
{
	// With the low 11 bits of the code at 0x1BD, the low six bits are 61, which leads to
	// vuDispatchLowerSub<U, 1>; that takes bits 6-10, here 6, and runs lowerSub[1][6].
	vuExecTables[U].lower64[vuRegs[U].code & 0x3F]();
}
template <int U, int K>
void vuDispatchLowerSub()
{
	vuExecTables[U].lowerSub[K][(vuRegs[U].code >> 6) & 0x1F]();
}
template <int U, int K>
void vuDispatchUpperSubUsage(VuRegUsage* r)
{
	vuUsageTables[U].upperSub[K][(vuRegs[U].code >> 6) & 0x1F](r);
}
template <int U>
void vuDispatchLower64Usage(VuRegUsage* r)
{
	vuUsageTables[U].lower64[vuRegs[U].code & 0x3F](r);
}
template <int U, int K>
void vuDispatchLowerSubUsage(VuRegUsage* r)
{
	vuUsageTables[U].lowerSub[K][(vuRegs[U].code >> 6) & 0x1F](r);
}

// A usage routine bound to its unit: it reads that unit's code word.
template <int U, void (*F)(u32, VuRegUsage&)>
void vuUsageEntry(VuRegUsage* r)
{
	// The record is dereferenced unconditionally, so r must not be null.
	F(vuRegs[U].code, *r);
}

template <int U>
constexpr VuTableSet<VuExecFn> buildExecSet()
{
	VuTableSet<VuExecFn> set{};
	const VuExecFn undefined = &vuUndefinedExec<U>;
	// The fill comes first; done later, it would overwrite the dispatchers and operations placed
	// below.
	vuTableFill(set, undefined);
	set.upper64[60] = &vuDispatchUpperSub<U, 0>;
	set.upper64[61] = &vuDispatchUpperSub<U, 1>;
	set.upper64[62] = &vuDispatchUpperSub<U, 2>;
	set.upper64[63] = &vuDispatchUpperSub<U, 3>;
	set.lower128[64] = &vuDispatchLower64<U>;
	set.lower64[60] = &vuDispatchLowerSub<U, 0>;
	set.lower64[61] = &vuDispatchLowerSub<U, 1>;
	set.lower64[62] = &vuDispatchLowerSub<U, 2>;
	set.lower64[63] = &vuDispatchLowerSub<U, 3>;
#define VU_PLACE_EXEC(NAME, TABLE, INDEX)                                                                              \
	vuTablePlace(set, VuTable::TABLE, INDEX, VuExecFn(&vuOp_##NAME<U>), undefined);
	// Expands to one placement per listed operation, ABS for instance becoming vuOp_ABS<U>; a
	// listed name without such a template does not compile.
	VU_OP_LIST(VU_PLACE_EXEC)
#undef VU_PLACE_EXEC
	return set;
}

// Walks the same operation list as buildExecSet, so an operation has the same slot in both sets.
// The vuUsage_ routines are not templated on the unit; vuUsageEntry supplies its code word.
template <int U>
constexpr VuTableSet<VuUsageFn> buildUsageSet()
{
	VuTableSet<VuUsageFn> set{};
	const VuUsageFn undefined = &vuUndefinedUsage<U>;
	vuTableFill(set, undefined);
	set.upper64[60] = &vuDispatchUpperSubUsage<U, 0>;
	set.upper64[61] = &vuDispatchUpperSubUsage<U, 1>;
	set.upper64[62] = &vuDispatchUpperSubUsage<U, 2>;
	set.upper64[63] = &vuDispatchUpperSubUsage<U, 3>;
	set.lower128[64] = &vuDispatchLower64Usage<U>;
	set.lower64[60] = &vuDispatchLowerSubUsage<U, 0>;
	set.lower64[61] = &vuDispatchLowerSubUsage<U, 1>;
	set.lower64[62] = &vuDispatchLowerSubUsage<U, 2>;
	set.lower64[63] = &vuDispatchLowerSubUsage<U, 3>;
#define VU_PLACE_USAGE(NAME, TABLE, INDEX)                                                                             \
	vuTablePlace(set, VuTable::TABLE, INDEX, VuUsageFn(&vuUsageEntry<U, &vuUsage_##NAME>), undefined);
	VU_OP_LIST(VU_PLACE_USAGE)
#undef VU_PLACE_USAGE
	return set;
}

// Slots that no operation claims, dispatch slots included, keep a null name.
constexpr VuTableSet<const char*> buildNames()
{
	VuTableSet<const char*> set{};
	vuTableFill(set, static_cast<const char*>(nullptr));
#define VU_PLACE_NAME(NAME, TABLE, INDEX) vuTableSlot(set, VuTable::TABLE, INDEX) = #NAME;
	VU_OP_LIST(VU_PLACE_NAME)
#undef VU_PLACE_NAME
	return set;
}

constexpr VuTableSet<const char*> vuSlotNames = buildNames();

// Classifies a slot purely by comparing entries, so `undefined` must be the filler of the same
// unit as `set`. vuOp_NOP is as empty as vuUndefinedExec but is a different function, and so
// counts as an Operation.
template <typename Fn>
VuSlotKind kindOf(const VuTableSet<Fn>& set, VuSlot slot, Fn undefined)
{
	const Fn entry = vuTableSlot(set, slot.table, slot.index);
	if (entry == undefined)
		return VuSlotKind::Undefined;
	// Reading the dispatchers out of the set itself lets one routine serve both units and both
	// entry types.
	const Fn dispatch[9] = {set.upper64[60], set.upper64[61], set.upper64[62], set.upper64[63], set.lower128[64],
							set.lower64[60], set.lower64[61], set.lower64[62], set.lower64[63]};
	if (std::find(std::begin(dispatch), std::end(dispatch), entry) != std::end(dispatch))
		return VuSlotKind::Dispatch;
	return VuSlotKind::Operation;
}
} // namespace

// Constant initialisation makes the tables usable even from other static initialisers.
constinit const VuTableSet<VuExecFn> vuExecTables[2] = {buildExecSet<0>(), buildExecSet<1>()};
constinit const VuTableSet<VuUsageFn> vuUsageTables[2] = {buildUsageSet<0>(), buildUsageSet<1>()};

const char* vuSlotName(VuSlot slot)
{
	// Null for undefined and dispatch slots, so check before printing.
	return vuTableSlot(vuSlotNames, slot.table, slot.index);
}

VuSlotKind vuExecSlotKind(u32 unit, VuSlot slot)
{
	// Only the low bit of `unit` counts: 3 selects unit 1.
	return (unit & 1) ? kindOf(vuExecTables[1], slot, VuExecFn(&vuUndefinedExec<1>))
					  : kindOf(vuExecTables[0], slot, VuExecFn(&vuUndefinedExec<0>));
}

VuSlotKind vuUsageSlotKind(u32 unit, VuSlot slot)
{
	return (unit & 1) ? kindOf(vuUsageTables[1], slot, VuUsageFn(&vuUndefinedUsage<1>))
					  : kindOf(vuUsageTables[0], slot, VuUsageFn(&vuUndefinedUsage<0>));
}
