/*
 * Supplies the machine that the savestate tests save and load: it commits the memory, fills it and
 * the register records from a seed, and writes the whole state to bytes for comparison. Filled
 * values depend only on the seed, so a test makes a different machine by choosing another one. A
 * fake plug-in set answers freeze calls from shared static blocks, and a replacement for the GS
 * slot hook logs its calls. Set-up clears that shared state and installs the recording host;
 * tear-down waits for running compression before it takes the host away.
 */
#include "SaveStateFixture.h"

#include "SaveStateSections.h"

#include "CDVD/Cdvd.h"
#include "EE/Cop0.h"
#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/GsRegs.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "IOP/Sio.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "System/HostVmMemory.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "VIF/Vif.h"
#include "VU/VuRegisters.h"
#include "x86/newVif.h"

#include <cstring>
#include <memory>

namespace sstest
{
namespace
{
void EnsureMemory()
{
	// Committed once and kept: the reserves are process-wide.
	static const std::unique_ptr<HostVmMemory> memory = []
	{
		auto m = std::make_unique<HostVmMemory>();
		m->ReserveAll();
		m->CommitAll();
		return m;
	}();
}

// Fills the buffer from a running sequence that repeats exactly for the same size and seed. Sizes
// need not be a multiple of 4: with size 10, two words cover bytes 0 to 7, and bytes 8 and 9
// become the low byte of seed + 8 and seed + 9.
void Pattern(void* data, size_t size, u32 seed)
{
	// A word at a time: the images are 36 MB, filled several times per test (and under the sanitizers).
	u8* p = static_cast<u8*>(data);
	u32 x = seed * 2654435761u + 1;
	size_t i = 0;
	for (; i + 4 <= size; i += 4)
	{
		x = x * 1103515245u + 12345u;
		std::memcpy(p + i, &x, 4);
	}
	for (; i < size; ++i)
		p[i] = u8(seed + i);
}
} // namespace

std::vector<Image> Images()
{
	EnsureMemory();
	return {{"eeMemory", eeMemory->Main, 0x2000000},  {"Scratchpad", eeMemory->Scratch, 0x4000},
			{"eeHwRegs", eeHwRegs, 0x10000},          {"iopMemory", iopMemory->Main, 0x200000},
			{"iopHwRegs", iopHwRegs, 0x10000},        {"vu0MicroMem", vuRegs[0].microMem, 0x1000},
			{"vu0Memory", vuRegs[0].dataMem, 0x1000}, {"vu1MicroMem", vuRegs[1].microMem, 0x4000},
			{"vu1Memory", vuRegs[1].dataMem, 0x4000}};
}

void FillMachine(u32 seed)
{
	for (const Image& image : Images())
	{
		if (image.size <= 0x10000)
		{
			Pattern(image.data, image.size, seed + image.size);
			continue;
		}
		// The RAMs: dense at both ends, one distinct word every 256 bytes between (zeros compress quickly, and a
		// block put back at the wrong place still shows).
		std::memset(image.data, 0, image.size);
		Pattern(image.data, 0x10000, seed + image.size);
		Pattern(image.data + image.size - 0x10000, 0x10000, seed + image.size + 1);
		for (u32 at = 0x10000; at < image.size - 0x10000; at += 256)
		{
			// Multiplying by an odd number modulo 2^32 gives no value twice, so each position has
			// its own word. The 0x2000000-byte image gets 130560 of them, from 0x10000 up to the
			// last 0x10000 bytes.
			const u32 word = (at * 2654435761u) ^ seed;
			std::memcpy(image.data + at, &word, 4);
		}
	}
	// The IPU's registers (inside the EE register image) must agree with its FIFOs; they stay as reset.
	std::memset(&eeHwRegs[0x2000], 0, 0x100);
	Pattern(&cpuRegs, sizeof(cpuRegs), seed + 1);
	cpuRegs.sa &= 15; // a byte count of 0-15 on any machine (a load masks it)
	Pattern(&psxRegs, sizeof(psxRegs), seed + 2);
	Pattern(&fpuRegs, sizeof(fpuRegs), seed + 3);
	iopCycleCredit = s32(seed * 7);
	iopLastSyncCycle = seed * 11;
	eeNextEventCycle = seed * 13;
	iopNextEventCycle = seed * 17;
	eeLastCountCycle = seed * 19;
	eePerfLastCycle[0] = seed * 23;
	eePerfLastCycle[1] = seed * 29;
	Pattern(GsPrivRegs, GsPrivRegsSize, seed + 4);
	for (VuRegisterFile& vu : vuRegs)
		Pattern(vu.VF, sizeof(vu.VF), seed + 5);
	Pattern(&vif0, sizeof(vif0), seed + 6);
	Pattern(&vif1, sizeof(vif1), seed + 7);
	for (int i = 0; i < 2; ++i)
	{
		// Gives 0 to 4096 bytes; seed 21 gives 777 and 782. Only that many bytes of the buffer are
		// filled.
		nVif[i].buffered = s32((seed * 37 + i * 5) % 4097);
		Pattern(nVif[i].buffer, nVif[i].buffered, seed + 8 + i);
	}
	// The pattern covers the whole record, FIFO fields included, so the range-limited values must
	// be set after it.
	Pattern(&sif0, sizeof(sif0), seed + 10);
	Pattern(&sif1, sizeof(sif1), seed + 11);
	for (SifState* sif : {&sif0, &sif1})
	{
		// FIFO positions and count within their range: a loaded record outside it is refused.
		sif->fifo.readPos = s32(seed * 3 % 128);
		sif->fifo.writePos = s32(seed * 5 % 128);
		// The modulus 129 lets the count reach 128, a full FIFO. Seed 21 gives read 63, write 105
		// and count 18.
		sif->fifo.count = s32(seed * 7 % 129);
	}
	ipuDmaStallFlags = seed * 31;
	Pattern(&ipu1DmaState, sizeof(ipu1DmaState), seed + 12);
	sprDmaState.fromFinished = u8(seed & 1);
	sprDmaState.toFinished = u8((seed >> 1) & 1);
	sprDmaState.mfifoWritten = seed * 71;
	Pattern(eeCounters, sizeof(eeCounters), seed + 16);
	Pattern(&hsyncPhase, sizeof(hsyncPhase), seed + 17);
	Pattern(&vsyncPhase, sizeof(vsyncPhase), seed + 18);
	eeCountersNextDelta = s32(seed * 47);
	eeCountersLastUpdate = seed * 53;
	gifDmaState.stateFlags = seed * 59;
	gifDmaState.savedWord = seed * 61;
	gifDmaState.done = u8(seed & 1);
	gifDmaState.cycles = s32(seed * 67);
	Pattern(iopMemory->Sif, sizeof(iopMemory->Sif), seed + 14);
	deci2Address = seed * 41;
	deci2Handler = seed * 43;
	Pattern(deci2Buffer, sizeof(deci2Buffer), seed + 15);
}

std::vector<u8> SaveAll()
{
	SafeArray<u8> buffer(L"test state");
	StateSaver saver(buffer);
	saver.FreezeAll();
	// The buffer may be larger than what was written; the saver's position marks the real end.
	return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + saver.GetCurrentPos());
}

std::vector<std::string> TagsOf(const std::vector<u8>& state)
{
	static const char* const names[] = {
		"BIOS",        "cpuRegs",    "Cycles",      "EE-Subsystems", "vuMicroRegs", "VIFdma",      "SIFdma",
		"IPU",         "IPUdma",     "Gif Unit",    "GIFdma",        "SPRdma",      "EE-Hardware", "IOP-Subsystems",
		"iopCounters", "sio",        "hostFiles",   "sio2",          "cdrom",       "cdvd",        "deci2",
		"Plugin:GS",   "Plugin:PAD", "Plugin:SPU2", "Plugin:CDVD",   "Plugin:USB",  "Plugin:FW",   "Plugin:DEV9"};
	// The start value 35840000 is the sum of the nine sizes in Images, so the scan begins right
	// behind them. Each offset is compared with the full zero-padded 32 bytes, which keeps a name
	// inside other text from counting.
	std::vector<std::string> found;
	// Behind the memory images: tags never begin inside them.
	for (size_t at = 35840000; at + 32 <= state.size(); ++at)
		for (const char* name : names)
		{
			char tag[32] = {};
			std::strncpy(tag, name, 31);
			if (std::memcmp(state.data() + at, tag, 32) == 0)
				found.push_back(std::string(name) + "@" + std::to_string(at));
		}
	return found;
}

std::vector<u8> FakePluginBlocks::gsBlock;
std::vector<u8> FakePluginBlocks::gsLoaded;
bool FakePluginBlocks::failSave = false;

namespace
{
class FakeCorePlugins final : public SysCorePlugins
{
public:
	bool CallFreeze(s32 id, s32 mode, freezeData* data) override
	{
		// Only GS has state; any other plug-in reports 0 bytes.
		const s32 size = id == PluginId_GS ? s32(FakePluginBlocks::gsBlock.size()) : 0;
		if (mode == FreezeMode_Size)
		{
			data->size = size;
			return true;
		}
		if (mode == FreezeMode_Save)
		{
			if (FakePluginBlocks::failSave)
				return false;
			std::memcpy(data->data, FakePluginBlocks::gsBlock.data(), size);
			return true;
		}
		FakePluginBlocks::gsLoaded.assign(data->data, data->data + data->size);
		return true;
	}
};

void TV_CALLBACK RecordSlot(s32 slot, const char* path)
{
	GsSlotCalls().push_back(std::to_string(slot) + " " + path);
}
} // namespace

std::vector<std::string>& GsSlotCalls()
{
	static std::vector<std::string> calls;
	return calls;
}
} // namespace sstest

// The linker's --wrap option sends calls of the mangled name _Z14GetCorePluginsv here; extern "C"
// keeps this name exactly as the linker expects it.
extern "C" SysCorePlugins& __wrap__Z14GetCorePluginsv()
{
	static sstest::FakeCorePlugins plugins;
	return plugins;
}

namespace sstest
{
void SaveStateTest::SetUp()
{
	// Called only to commit the memory; the list is not needed.
	Images();
	// The units with checked records start as the machine's reset leaves them.
	iopCountersReset();
	sioReset();
	cdromReset();
	cdvdReset();
	SetSaveStateHost(&m_host);
	m_host.folder = wxString::FromUTF8(m_scratch.Root().string());
	m_savedGsSlot = GSchangeSaveState;
	GSchangeSaveState = RecordSlot;
	GsSlotCalls().clear();
	FakePluginBlocks::gsBlock.clear();
	FakePluginBlocks::gsLoaded.clear();
	FakePluginBlocks::failSave = false;
}

void SaveStateTest::TearDown()
{
	// Comes before the host is removed, because a compression thread still at work may need it.
	SaveStateWaitForCompression();
	SetSaveStateHost(nullptr);
	GSchangeSaveState = m_savedGsSlot;
}
} // namespace sstest
