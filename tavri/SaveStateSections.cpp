// The machine's sections of a savestate, in their fixed order. Loading a section never trusts the file: the units'
// own checks refuse a damaged record before it becomes their state, and a variable-sized block is bounded by its
// buffer.

#include "SaveStateSections.h"
#include "SaveState.h"

#include "CDVD/Cdvd.h"
#include "EE/Cop0.h"
#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "EE/Tlb.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "Hw/Dma.h"
#include "Hw/EeHwPages.h"
#include "Hw/GifDma.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopHle.h"
#include "IOP/R3000A.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "IPU/IpuFreeze.h"
#include "Memory/IopMemory.h"
#include "VIF/Vif.h"
#include "VU/VuState.h"
#include "x86/newVif.h"

#include <cstring>
#include <vector>

static_assert(sizeof(EeRegisters) + sizeof(IopRegisters) + sizeof(EeFpuRegisters) + sizeof(eeTlb) ==
			  SaveStateSectionSizes::CpuRegs);
static_assert(sizeof(sio2) == SaveStateSectionSizes::Sio2);
static_assert(sizeof(CdromState) == SaveStateSectionSizes::Cdrom);
static_assert(sizeof(CdvdState) == SaveStateSectionSizes::Cdvd);
static_assert(sizeof(iopCounterTable) + 8 == SaveStateSectionSizes::IopCounters);
static_assert(sizeof(SioState) + 128 == SaveStateSectionSizes::Sio);
static_assert(sizeof(deci2Buffer) + 8 == SaveStateSectionSizes::Deci2);
static_assert(sizeof(EeHwHiddenState) == SaveStateSectionSizes::EeHardware);
static_assert(sizeof(eeCounters) + sizeof(hsyncPhase) + sizeof(vsyncPhase) + 8 == SaveStateSectionSizes::EeCounters);

namespace
{
// A unit refuses a damaged record with a plain stream error; to the savestate code it is a damaged state.
template <typename Apply>
void Take(const char* section, Apply&& apply)
{
	try
	{
		apply();
	}
	catch (const Exception::SaveStateLoadError&)
	{
		throw;
	}
	catch (const Exception::BadStream& ex)
	{
		throw Exception::SaveStateLoadError().SetDiagMsg(wxString::FromUTF8(section) + L": " + ex.DiagMsg());
	}
}

template <typename T>
void FreezeRecord(StateStream& state, T& record)
{
	state.Freeze(&record, sizeof(record));
}

void FreezeCpuRegs(StateStream& state)
{
	state.CheckTag("cpuRegs");
	FreezeRecord(state, cpuRegs);
	// SA is a byte count of 0-15 (MTSA, MTSAB and MTSAH keep it so); compiled QFSRV code indexes memory
	// with it, so a crafted state must not make it reach past its source registers.
	if (state.IsLoading())
		cpuRegs.sa &= 15;
	FreezeRecord(state, psxRegs);
	FreezeRecord(state, fpuRegs);
	FreezeRecord(state, eeTlb);
}

void FreezeCycles(StateStream& state)
{
	state.CheckTag("Cycles");
	FreezeRecord(state, iopCycleCredit);
	FreezeRecord(state, iopLastSyncCycle);
	FreezeRecord(state, eeNextEventCycle);
	FreezeRecord(state, iopNextEventCycle);
	FreezeRecord(state, eeLastCountCycle);
	FreezeRecord(state, eePerfLastCycle);
	// The eighths of a cycle the EE has not counted yet, and both processors' retired instructions.
	FreezeRecord(state, eeCycleAccumulator);
	FreezeRecord(state, eeInstructionsRetired);
	FreezeRecord(state, iopInstructionsRetired);
}

void FreezeEeCounters(StateStream& state)
{
	FreezeRecord(state, eeCounters);
	FreezeRecord(state, hsyncPhase);
	FreezeRecord(state, vsyncPhase);
	FreezeRecord(state, eeCountersNextDelta);
	FreezeRecord(state, eeCountersLastUpdate);
	// The counters' next event is measured again from the loaded values.
	if (state.IsLoading())
		iopEventPending = true;
}

// A VIF's partial-unpack bytes: a count, then that many bytes of its buffer.
void FreezeVifBuffer(StateStream& state, int index)
{
	nVifStruct& v = nVif[index];
	s32 count = v.buffered;
	FreezeRecord(state, count);
	if (state.IsLoading() && (count < 0 || count > 4096))
		throw Exception::SaveStateLoadError().SetDiagMsg(
			wxString::Format(L"VIF%d: partial unpack of %d bytes is out of range", index, count));
	state.Freeze(v.buffer, count);
	if (state.IsLoading())
		v.buffered = count;
}

void FreezeVifDma(StateStream& state)
{
	state.CheckTag("VIFdma");
	FreezeRecord(state, vifCycles);
	FreezeRecord(state, vif0);
	FreezeVifBuffer(state, 0);
}

void FreezeEeSubsystems(StateStream& state)
{
	state.CheckTag("EE-Subsystems");
	FreezeEeCounters(state);
	gsFreeze(state);
	freezeVuMicroRegs(state);
	FreezeVifDma(state);
	FreezeRecord(state, vif1);
	FreezeVifBuffer(state, 1);
}

void FreezeSifDma(StateStream& state)
{
	sifDmaFreeze(state); // refuses records whose FIFO positions are out of range
	ipuFreeze(state);
}

void FreezeIpuDma(StateStream& state)
{
	ipuDmaFreeze(state);
	gifUnit.Freeze(state);
	gifDmaFreeze(state);
}

void FreezeSprDma(StateStream& state)
{
	sprDmaFreeze(state);
}

void FreezeEeHardware(StateStream& state)
{
	state.CheckTag("EE-Hardware");
	EeHwHiddenState record = state.IsSaving() ? eeHwSaveHiddenState() : EeHwHiddenState{};
	FreezeRecord(state, record);
	if (state.IsLoading())
		Take("EE-Hardware", [&] { eeHwLoadHiddenState(record); });
}

void FreezeIopCounters(StateStream& state)
{
	state.CheckTag("iopCounters");
	if (state.IsSaving())
	{
		FreezeRecord(state, iopCounterTable);
		FreezeRecord(state, iopCounterNextDelta);
		FreezeRecord(state, iopCounterNextStart);
		return;
	}
	IopCounter table[8];
	s32 nextDelta;
	u32 nextStart;
	FreezeRecord(state, table);
	FreezeRecord(state, nextDelta);
	FreezeRecord(state, nextStart);
	Take("iopCounters", [&] { iopCountersLoadState(table, nextDelta, nextStart); });
}

void FreezeSio(StateStream& state)
{
	state.CheckTag("sio");
	SioState record = sio;
	u64 checksums[16] = {};
	if (state.IsSaving())
		sioSaveCardChecksums(checksums);
	FreezeRecord(state, record);
	FreezeRecord(state, checksums);
	if (state.IsLoading())
		Take("sio", [&] { sioLoadState(record, checksums); });
}

// The files the IOP's host services have open: a byte count, then the table's record (IOP/IopHle.h).
void FreezeHostFiles(StateStream& state)
{
	state.CheckTag("hostFiles");
	std::vector<u8> record = state.IsSaving() ? hleSaveFileTable() : std::vector<u8>();
	u32 bytes = static_cast<u32>(record.size());
	FreezeRecord(state, bytes);
	constexpr u32 most = 4 + hleFileSlots * (16 + hleHostPathMax);
	if (state.IsLoading())
	{
		if (bytes > most)
			throw Exception::SaveStateLoadError().SetDiagMsg(
				wxString::Format(L"hostFiles: a record of %u bytes is out of range", bytes));
		record.resize(bytes);
	}
	state.Freeze(record.data(), bytes);
	if (state.IsLoading())
		Take("hostFiles", [&] { hleLoadFileTable(record); });
}

void FreezeIopSubsystems(StateStream& state)
{
	state.CheckTag("IOP-Subsystems");
	state.Freeze(iopMemory->Sif, IopMemoryLayout::SifSize);
	FreezeIopCounters(state);
	FreezeSio(state);
	FreezeHostFiles(state);
}

void FreezeSio2(StateStream& state)
{
	state.CheckTag("sio2");
	Sio2State record = sio2;
	FreezeRecord(state, record);
	if (state.IsLoading())
		Take("sio2", [&] { sio2LoadState(record); });
}

void FreezeCdvd(StateStream& state)
{
	state.CheckTag("cdvd");
	if (state.IsSaving())
	{
		FreezeRecord(state, cdvd);
		return;
	}
	// 64 KB: a loaded copy lives on the heap until it is checked.
	auto record = std::make_unique<CdvdState>();
	FreezeRecord(state, *record);
	cdvdCheckState(*record);
	cdvdLoadState(*record);
}

void FreezeCdrom(StateStream& state)
{
	state.CheckTag("cdrom");
	auto record = std::make_unique<CdromState>();
	if (state.IsSaving())
		*record = cdromSaveState();
	FreezeRecord(state, *record);
	if (state.IsLoading())
		Take("cdrom", [&] { cdromLoadState(*record); });
	FreezeCdvd(state);
}

void FreezeDeci2(StateStream& state)
{
	state.CheckTag("deci2");
	FreezeRecord(state, deci2Address);
	FreezeRecord(state, deci2Handler);
	FreezeRecord(state, deci2Buffer);
}
} // namespace

void FreezeMachineSections(StateStream& state)
{
	FreezeCpuRegs(state);
	FreezeCycles(state);
	FreezeEeSubsystems(state);
	FreezeSifDma(state);
	FreezeIpuDma(state);
	FreezeSprDma(state);
	FreezeEeHardware(state);
	FreezeIopSubsystems(state);
	FreezeSio2(state);
	FreezeCdrom(state);
	FreezeDeci2(state);
}

void ApplyLoadedMachineSections()
{
	for (u32 i = 0; i < eeTlbEntryCount; ++i)
		eeTlbMapEntry(i);
	UpdateVSyncRate();
}
