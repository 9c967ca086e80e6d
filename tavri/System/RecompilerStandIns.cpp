#include "System/RecompilerStandIns.h"

#include "System/HostVmMemory.h"
#include "VU/VuInterpreter.h"
#include "x86/microVU/MicroVuProvider.h"

#include "Utilities/Console.h"

RecompilerStandIns::Slots RecompilerStandIns::failReserve;
RecompilerStandIns::Slots RecompilerStandIns::present = {false, {true, true}};

// --------------------------------------------------------------------------------------
//  Vector units
// --------------------------------------------------------------------------------------
namespace
{
// SuperVU: runs nothing, keeps the cache size it is given.
class SuperVuStandInProvider final : public VuCpuProvider
{
public:
	explicit SuperVuStandInProvider(int unit) { unitIndex = unit; }

	const char* ShortName() const override { return unitIndex ? "sVU1" : "sVU0"; }
	wxString LongName() const override { return unitIndex ? L"SuperVU1 Recompiler" : L"SuperVU0 Recompiler"; }

	void Open() override
	{
		if (RecompilerStandIns::failReserve.superVu[unitIndex])
			CodeCacheReserve::ThrowReserveFailure(wxString::Format(L"SuperVU%d Recompiler Cache", unitIndex));
		CpuProvider::Open();
	}

	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return m_cacheMb; }
	void SetCacheSizeMb(u32 mb) override { m_cacheMb = mb; }
	void ResumeXGkick() override
	{
		if (unitIndex == 1)
			Console.Warning("ResumeXGkick() Not implemented!");
	}

private:
	u32 m_cacheMb = 0;
};

template <int Unit>
VuCpuProvider* MakeSuperVuStandIn()
{
	return new SuperVuStandInProvider(Unit);
}
} // namespace

const VuProviderFactories& RecompilerStandIns::VuFactories()
{
	static const VuProviderFactories factories = {
		&MakeSuperVuStandIn<0>, &MakeSuperVuStandIn<1>, &MakeMicroVU0Provider,
		&MakeMicroVU1Provider,  &MakeIntVU0Provider,    &MakeIntVU1Provider,
	};
	return factories;
}

const VuProviderFactories& DefaultVuProviderFactories()
{
	return RecompilerStandIns::VuFactories();
}
