#include "Memory/vtlb.h"

#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"

s32* vtlbVirtualMap = nullptr;

void vtlbAllocTranslationTable()
{
	if (vtlbVirtualMap)
		return;
	constexpr size_t bytes = VtlbVirtualPages * sizeof(s32);
	vtlbVirtualMap = static_cast<s32*>(tvAlignedMalloc(bytes, 16));
	if (!vtlbVirtualMap)
		throw Exception::OutOfMemory(L"VTLB Virtual Address Translation LUT")
			.SetDiagMsg(wxString::Format(L"(%u megs)", static_cast<u32>(bytes >> 20)));
}

void vtlbFreeTranslationTable()
{
	tvAlignedFree(vtlbVirtualMap);
	vtlbVirtualMap = nullptr;
}
