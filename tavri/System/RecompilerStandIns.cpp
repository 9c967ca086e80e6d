#include "System/RecompilerStandIns.h"

#include "System/HostVmMemory.h"
#include "VU/VuInterpreter.h"

#include "Utilities/Console.h"

RecompilerStandIns::Slots RecompilerStandIns::failReserve;
RecompilerStandIns::Slots RecompilerStandIns::present = RecompilerStandIns::AllSlots;

// --------------------------------------------------------------------------------------
//  IOP: the interpreter behind the recompiler's table
// --------------------------------------------------------------------------------------
namespace
{
u32 s_iopCacheMb = 0;

void iopStandInReserve()
{
	if (RecompilerStandIns::failReserve.iop)
		CodeCacheReserve::ThrowReserveFailure(L"R3000A Recompiled Code Cache");
	iopInterpreterProvider.reserveResources();
}
} // namespace

const R3000ACpuProvider iopRecompilerProvider = {
	&iopStandInReserve,
	[] { iopInterpreterProvider.resetState(); },
	[] { iopInterpreterProvider.runUntilExit(); },
	[](s32 eeCycles) { return iopInterpreterProvider.runSlice(eeCycles); },
	[](u32 address, u32 words) { iopInterpreterProvider.invalidateRange(address, words); },
	[] { iopInterpreterProvider.releaseResources(); },
	[] { return s_iopCacheMb; },
	[](u32 mb) { s_iopCacheMb = mb; },
};

// --------------------------------------------------------------------------------------
//  Vector units
// --------------------------------------------------------------------------------------
namespace
{
enum class VuEngineKind
{
	SuperVu,
	MicroVu,
};

class VuStandInProvider final : public VuCpuProvider
{
public:
	VuStandInProvider(VuEngineKind kind, int unit) : m_kind(kind) { unitIndex = unit; }

	~VuStandInProvider() override
	{
		// microVU gives its unit state back itself when it is destroyed while open.
		if (m_kind == VuEngineKind::MicroVu && openCount.load() == 1)
			openCount = 0;
	}

	const char* ShortName() const override
	{
		static const char* const names[2][2] = {{"sVU0", "sVU1"}, {"mVU0", "mVU1"}};
		return names[static_cast<int>(m_kind)][unitIndex];
	}

	wxString LongName() const override
	{
		static const wchar_t* const names[2][2] = {{L"SuperVU0 Recompiler", L"SuperVU1 Recompiler"},
												   {L"microVU0 Recompiler", L"microVU1 Recompiler"}};
		return names[static_cast<int>(m_kind)][unitIndex];
	}

	void Open() override
	{
		const auto& fail = RecompilerStandIns::failReserve;
		if ((m_kind == VuEngineKind::SuperVu && fail.superVu[unitIndex]) ||
			(m_kind == VuEngineKind::MicroVu && fail.microVu[unitIndex]))
			CodeCacheReserve::ThrowReserveFailure(wxString::Format(
				L"%ls%d Recompiler Cache", m_kind == VuEngineKind::MicroVu ? L"microVU" : L"SuperVU", unitIndex));
		CpuProvider::Open();
	}

	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return m_cacheMb; }
	void SetCacheSizeMb(u32 mb) override { m_cacheMb = mb; }
	void ResumeXGkick() override
	{
		if (m_kind == VuEngineKind::SuperVu && unitIndex == 1)
			Console.Warning("ResumeXGkick() Not implemented!");
	}

private:
	VuEngineKind m_kind;
	u32 m_cacheMb = 0;
};

template <VuEngineKind Kind, int Unit>
VuCpuProvider* MakeStandIn()
{
	return new VuStandInProvider(Kind, Unit);
}
} // namespace

const VuProviderFactories& RecompilerStandIns::VuFactories()
{
	static const VuProviderFactories factories = {
		&MakeStandIn<VuEngineKind::SuperVu, 0>,
		&MakeStandIn<VuEngineKind::SuperVu, 1>,
		&MakeStandIn<VuEngineKind::MicroVu, 0>,
		&MakeStandIn<VuEngineKind::MicroVu, 1>,
		&MakeIntVU0Provider,
		&MakeIntVU1Provider,
	};
	return factories;
}

const VuProviderFactories& DefaultVuProviderFactories()
{
	return RecompilerStandIns::VuFactories();
}
