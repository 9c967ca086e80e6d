#pragma once

// The savestate section "VIFdma": vifCycles, then per VIF its 112-byte state, the byte count of its partial-unpack
// buffer and that many bytes of the buffer.
//
// A state is untrusted input: the partial count and the positions the command processor indexes with are checked
// before anything is taken over, and a state that fails is refused with SaveStateLoadError.

#include "SaveState.h"
#include "VIF/Vif.h"
#include "x86/newVif.h"

#include <wx/string.h>

#include <cstring>

// Empty when the VIF's state and partial count read from a savestate are usable, else what is wrong.
wxString vifCheckDmaState(int idx, const VifState& state, u32 partialBytes);

template <typename Stream>
void vifDmaFreeze(Stream& state)
{
	state.CheckTag("VIFdma");
	u32 cycles = vifCycles;
	state.Freeze(&cycles, sizeof(cycles));
	VifState loaded[2];
	u32 counts[2];
	alignas(16) static u8 buffers[2][sizeof(nVif[0].buffer)];
	for (int idx = 0; idx < 2; ++idx)
	{
		nVifStruct& nv = nVif[idx];
		loaded[idx] = vifStates[idx];
		counts[idx] = static_cast<u32>(nv.buffered);
		state.Freeze(&loaded[idx], sizeof(VifState));
		state.Freeze(&counts[idx], sizeof(u32));
		if (state.IsSaving())
		{
			state.Freeze(nv.buffer, counts[idx]);
			continue;
		}
		// The flags at 0x40-0x42 are bools: any other byte than 0 or 1 is made a plain true.
		u8* const raw = reinterpret_cast<u8*>(&loaded[idx]);
		for (size_t flag = offsetof(VifState, done); flag < offsetof(VifState, done) + 3; ++flag)
			raw[flag] = raw[flag] != 0;
		const wxString problem = vifCheckDmaState(idx, loaded[idx], counts[idx]);
		if (!problem.IsEmpty())
			throw Exception::SaveStateLoadError().SetDiagMsg(problem);
		state.Freeze(buffers[idx], counts[idx]);
	}
	if (state.IsSaving())
		return;
	vifCycles = cycles;
	for (int idx = 0; idx < 2; ++idx)
	{
		vifStates[idx] = loaded[idx];
		nVif[idx].buffered = static_cast<s32>(counts[idx]);
		std::memcpy(nVif[idx].buffer, buffers[idx], counts[idx]);
	}
}
