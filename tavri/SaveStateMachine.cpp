// The whole machine through a state stream: memory images, the BIOS block, the sections, the plug-in blocks.

#include "SaveState.h"

#include "BiosTools.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviderPack.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "VU/MtvuThread.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"

#include <cstring>

// Saving and loading run the same calls, so their order is the layout of the stream: swapping two
// of them makes existing states unreadable.
void StateStream::FreezeAll()
{
	// The memory images and 8 MB for the rest, in one allocation: the sections and plug-in blocks then fit.
	if (IsSaving())
	{
		m_memory.ChunkSize = 0x40000;
		m_memory.MakeRoomFor(m_idx + MainMemoryRoom + 0x800000);
	}
	FreezeMainMemory();
	FreezeBios();
	FreezeAllSections();
	FreezePlugins();
}

void StateStream::FreezeMainMemory()
{
	// The VU1 memory below is copied out or overwritten, so vu1Thread must have finished its work
	// first.
	vu1Thread.WaitUntilIdle();
	// Coming from FreezeAll the room is already there; this request serves a caller that freezes
	// the memory images alone. A load drops the execution caches instead, because the memory under
	// them is about to be replaced.
	if (IsSaving())
		m_memory.MakeRoomFor(m_idx + MainMemoryRoom);
	else
		ResetExecutionCaches();

	Freeze(eeMemory->Main, SaveStateImageSizes::EeMain);
	Freeze(eeMemory->Scratch, SaveStateImageSizes::Scratchpad);
	Freeze(eeHwRegs, SaveStateImageSizes::EeHwRegs);
	Freeze(iopMemory->Main, SaveStateImageSizes::IopMain);
	Freeze(iopHwRegs, SaveStateImageSizes::IopHwRegs);
	Freeze(vuRegs[0].microMem, SaveStateImageSizes::Vu0Micro);
	Freeze(vuRegs[0].dataMem, SaveStateImageSizes::Vu0Data);
	Freeze(vuRegs[1].microMem, SaveStateImageSizes::Vu1Micro);
	Freeze(vuRegs[1].dataMem, SaveStateImageSizes::Vu1Data);
}

void StateStream::FreezeBios()
{
	CheckTag("BIOS");
	// A load reads into these locals, so the running BIOS keeps its own checksum and description,
	// and a different BIOS only brings a warning. When saving, the comparison below finds no
	// difference.
	u32 checksum = BiosChecksum;
	char description[256] = {};
	const wxScopedCharBuffer utf8 = BiosDescription.utf8_str();
	std::strncpy(description, utf8.data(), sizeof(description) - 1);
	Freeze(checksum);
	Freeze(description, sizeof(description));
	// A description read from a file may lack the terminator that FromUTF8 needs.
	description[sizeof(description) - 1] = 0;

	if (checksum != BiosChecksum)
	{
		Console.WriteLine(L"");
		Console.Indented(1).Error("Warning: BIOS Version Mismatch, savestate may be unstable!");
		Console.Indented(2).Error(L"%ls", wxString::Format(L"Current BIOS:   %ls (crc=0x%08x)\nSavestate BIOS: %ls "
														   L"(crc=0x%08x)\n",
														   BiosDescription.wc_str(), BiosChecksum,
														   wxString::FromUTF8(description).wc_str(), checksum)
											  .wc_str());
	}
}

void StateStream::FreezeAllSections()
{
	vu1Thread.WaitUntilIdle();
	if (IsLoading())
		ResetExecutionCaches();
	// The loaded TLB entries are mapped only after the last section has been read.
	FreezeMachineSections(*this);
	if (IsLoading())
		ApplyLoadedMachineSections();
}

void StateStream::FreezePlugins()
{
	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		CheckTag(wxString::Format("Plugin:%s", PluginInfoOf(id).shortname).utf8_str());
		GetCorePlugins().FreezeOne(id, *this);
	}
}
