#pragma once

// The "IPU" savestate section: the two FIFOs (288 bytes), the bit window (48), the VQ colour table (32), TH0 and
// TH1 (2), the last coded block pattern (4), the decoder (3028) and the command state (32). The four register words
// (OFC and the busy bits among them) travel with the EE hardware register image. The INDX4 buffer, the skipped
// macroblock count and the coefficient-table reference are rebuilt by the next command and are not saved.
//
// One routine saves and loads; the stream decides the direction. A state read back comes from a file and may be
// damaged: a count or position out of range refuses the state, and the IPU is left hard-reset rather than with
// values that would let a command index past its buffers.

#include "IPU/Ipu.h"
#include "IPU/IpuDecoder.h"
#include "SaveState.h"

inline constexpr u32 IpuSectionSize = sizeof(IpuFifos) + sizeof(IpuBitWindow) + sizeof(ipuVqClut) + 2 +
									  sizeof(ipuLastCbp) + IpuDecoderStateSize + sizeof(IpuCommandState);
static_assert(IpuSectionSize == 288 + 48 + 32 + 2 + 4 + 3028 + 32);

template <typename Stream>
void ipuFreeze(Stream& state)
{
	state.CheckTag("IPU");
	state.Freeze(&ipuFifo, sizeof(ipuFifo));
	state.Freeze(&ipuWindow, sizeof(ipuWindow));
	state.Freeze(ipuVqClut, sizeof(ipuVqClut));
	state.Freeze(&ipuTh0, 1);
	state.Freeze(&ipuTh1, 1);
	state.Freeze(&ipuLastCbp, sizeof(ipuLastCbp));
	state.Freeze(&ipuDecoder, IpuDecoderStateSize);
	state.Freeze(&ipuCommand, sizeof(ipuCommand));
	if (state.IsSaving())
		return;

	const wxString problem = ipuCheckLoadedState();
	if (!problem.empty())
	{
		ipuHardReset();
		throw Exception::SaveStateLoadError().SetDiagMsg(problem);
	}
}
