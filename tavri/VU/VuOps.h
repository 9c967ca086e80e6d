#pragma once

// The execute entries of every vector-unit operation: vuOp_<mnemonic><unit>(), bound to one unit, decoding its
// operands from that unit's VuRegisterFile::code. The op families live in their own headers; the table builder
// and COP2 macro mode instantiate them.

#include "VU/VuOpcodes.h"

#define VU_DECLARE_OP(NAME, TABLE, INDEX)                                                                              \
	template <int U>                                                                                                   \
	void vuOp_##NAME();
VU_OP_LIST(VU_DECLARE_OP)
#undef VU_DECLARE_OP

#include "VU/VuBranchOps.h"
#include "VU/VuLowerOps.h"
#include "VU/VuUpperOps.h"
