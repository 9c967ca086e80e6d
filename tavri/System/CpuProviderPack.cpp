/*
 * Sets up the CPU engines, tears them down, and switches the machine between them. A pack under
 * construction opens the vector-unit engines, reserves the EE and IOP recompilers, then the VIF
 * unpack caches, and publishes itself in s_pack only once all that has succeeded or been recorded
 * as an engine's failure. The free functions read that pack and the live settings to set the
 * active pointers, and reset or shrink what those point to.
 */
#include "System/CpuProviderPack.h"

#include "Memory/vtlb.h"
#include "System/RecompilerStandIns.h"
#include "x86/newVif.h"

#include "Utilities/Console.h"

#include <stdexcept>

namespace
{
SysCpuProviderPack* s_pack = nullptr;
}

SysCpuProviderPack* GetCpuProviderPack()
{
	return s_pack;
}

// --------------------------------------------------------------------------------------
//  VuProviderBuilder / VuProviderSet
// --------------------------------------------------------------------------------------
VuProviderBuilder::VuProviderBuilder(VuProviderFactory factory)
{
	// Both handlers leave the builder with an error and no engine, so one failed engine does not
	// stop the pack; an exception of another type passes out of the constructor.
	try
	{
		m_provider.reset(factory());
		m_provider->Open();
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.Error(L"CPU provider error:\n\t%ls", ex.GetDiagnosticMessage().wc_str());
		m_provider.reset();
		m_error.reset(ex.Clone());
	}
	catch (std::runtime_error& ex)
	{
		Console.Error("CPU provider error (STL Exception)\n\tDetails:%s", ex.what());
		m_provider.reset();
		m_error = std::make_unique<Exception::RuntimeError>(Exception::RuntimeError::FromStdException(ex));
	}
}

VuProviderBuilder::~VuProviderBuilder()
{
	// The pointer survives construction only if Open returned normally, so an engine whose Open
	// threw gets no Close.
	if (m_provider)
		m_provider->Close();
	m_error.reset();
	m_provider.reset();
}

VuProviderSet::VuProviderSet(const VuProviderFactories& factories)
{
	for (int slot = 0; slot < VuSlot_Count; ++slot)
		m_builders[slot] = std::make_unique<VuProviderBuilder>(factories[slot]);
}

VuProviderSet::~VuProviderSet()
{
	for (int slot = VuSlot_Count - 1; slot >= 0; --slot)
		m_builders[slot].reset();
}

// --------------------------------------------------------------------------------------
//  SysCpuProviderPack
// --------------------------------------------------------------------------------------
namespace
{
// Reserves a table engine's caches; a failure is logged, kept, and what was taken is given back.
template <typename Provider>
std::unique_ptr<Exception::RuntimeError> ReserveRecompiler(const Provider& rec, const wchar_t* failureText)
{
	// Null means success: IsRecAvailable_EE and IsRecAvailable_IOP test only whether an error was
	// kept.
	try
	{
		rec.reserveResources();
		return nullptr;
	}
	catch (Exception::RuntimeError& ex)
	{
		std::unique_ptr<Exception::RuntimeError> error(ex.Clone());
		Console.Error(L"%ls%ls", failureText, ex.GetDiagnosticMessage().wc_str());
		rec.releaseResources();
		return error;
	}
}
} // namespace

SysCpuProviderPack::SysCpuProviderPack(const VuProviderFactories& factories)
{
	Console.WriteLine(ConsoleColor::BoldBlue, "Reserving memory for recompilers...");
	ConsoleIndentGuard indent(1);

	m_vuProviders = std::make_unique<VuProviderSet>(factories);
	m_eeRecError = ReserveRecompiler(eeRecompilerProvider, L"EE Recompiler Reservation Failed:\n");
	m_iopRecError = ReserveRecompiler(iopRecompilerProvider, L"IOP Recompiler Reservation Failed:\n");

	// The unpack caches have no fallback: their failure ends the start-up. Give back what the
	// recompilers took before it does.
	try
	{
		nVifReserve(0);
		nVifReserve(1);
	}
	catch (...)
	{
		// A constructor that throws gets no destructor call, so CleanupMess would not run for
		// these two. The vector-unit engines need no line here: m_vuProviders is a complete member
		// and is destroyed during unwinding, which closes them.
		iopRecompilerProvider.releaseResources();
		eeRecompilerProvider.releaseResources();
		throw;
	}
	s_pack = this;
}

SysCpuProviderPack::~SysCpuProviderPack()
{
	// Cleared before anything is released, so ApplyCpuProviders and ResetExecutionCaches do
	// nothing from here on. The comparison leaves another pack's registration alone.
	if (s_pack == this)
		s_pack = nullptr;
	CleanupMess();
	m_vuProviders.reset();
	m_iopRecError.reset();
	m_eeRecError.reset();
}

void SysCpuProviderPack::CleanupMess() noexcept
{
	try
	{
		iopRecompilerProvider.releaseResources();
		eeRecompilerProvider.releaseResources();
		nVifRelease(0);
		nVifRelease(1);
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "SysCpuProviderPack::CleanupMess");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.Error("Unhandled std::exception in %s (ignored!):", "SysCpuProviderPack::CleanupMess");
		Console.Error("%s", ex.what());
	}
}

bool SysCpuProviderPack::CheckRecompilerFailures(const EmuSettings::RecompilerOptions& options) const
{
	if (options.EnableEE && !IsRecAvailable_EE())
		return true;
	if (options.EnableIOP && !IsRecAvailable_IOP())
		return true;
	if (options.EnableVU0 && !(options.UseMicroVU0 ? IsRecAvailable_MicroVU0() : IsRecAvailable_SuperVU0()))
		return true;
	if (options.EnableVU1 && !(options.UseMicroVU1 ? IsRecAvailable_MicroVU1() : IsRecAvailable_SuperVU1()))
		return true;
	return false;
}

EmuSettings::RecompilerOptions
SysCpuProviderPack::SettleRecompilers(const EmuSettings::RecompilerOptions& options) const
{
	const RecompilerStandIns::Slots& standIns = RecompilerStandIns::present;
	EmuSettings::RecompilerOptions settled = options;
	const auto fallBack = [](const char* recompiler, const char* unit)
	{
		Console.Warning("(SettleRecompilers) The %s recompiler of the %s is not available in this build; using the %s "
						"interpreter.",
						recompiler, unit, unit);
	};
	if (settled.EnableEE && !IsRecAvailable_EE())
	{
		fallBack("R5900", "EE");
		settled.EnableEE = false;
	}
	if (settled.EnableIOP && (standIns.iop || !IsRecAvailable_IOP()))
	{
		fallBack("R3000A", "IOP");
		settled.EnableIOP = false;
	}
	// The other recompiler is not tried as a substitute. With EnableVU1 set, UseMicroVU1 clear and
	// superVu[1] true, standIn is true, so EnableVU1 becomes false even if SuperVU1 opened without
	// error.
	for (int unit = 0; unit < 2; ++unit)
	{
		const bool enabled = unit ? settled.EnableVU1 : settled.EnableVU0;
		const bool micro = unit ? settled.UseMicroVU1 : settled.UseMicroVU0;
		if (!enabled)
			continue;
		const bool standIn = !micro && standIns.superVu[unit]; // microVU is always the real one
		const bool available = micro ? (unit ? IsRecAvailable_MicroVU1() : IsRecAvailable_MicroVU0())
									 : (unit ? IsRecAvailable_SuperVU1() : IsRecAvailable_SuperVU0());
		if (!standIn && available)
			continue;
		fallBack(micro ? "microVU" : "SuperVU", unit ? "VU1" : "VU0");
		if (unit)
			settled.EnableVU1 = false;
		else
			settled.EnableVU0 = false;
	}
	return settled;
}

// --------------------------------------------------------------------------------------
//  The active engines
// --------------------------------------------------------------------------------------
namespace
{
// The engine the options pick for one vector unit. Start-up switches failed recompilers off, but a
// settings change can still name one: the unit then runs on its interpreter.
VuCpuProvider* PickVuProvider(const SysCpuProviderPack& pack, int unit, bool enableRec, bool useMicro)
{
	const VuProviderSlot interp = unit ? VuSlot_Interp1 : VuSlot_Interp0;
	if (!enableRec)
		return pack.GetVuProvider(interp);
	const VuProviderSlot rec =
		useMicro ? (unit ? VuSlot_MicroVu1 : VuSlot_MicroVu0) : (unit ? VuSlot_SuperVu1 : VuSlot_SuperVu0);
	if (VuCpuProvider* provider = pack.GetVuProvider(rec))
		return provider;
	Console.Warning("(ApplyCpuProviders) The %s recompiler of VU%d is not available; using the VU%d interpreter.",
					useMicro ? "microVU" : "SuperVU", unit, unit);
	// Null if the interpreter could not be made either, which is why ResetExecutionCaches and
	// ShrinkRecompilerCaches test the vector-unit pointers.
	return pack.GetVuProvider(interp);
}
} // namespace

void ApplyCpuProviders()
{
	const SysCpuProviderPack* pack = GetCpuProviderPack();
	if (!pack)
		return;
	const EmuSettings::RecompilerOptions& rec = EmuConfig.Cpu.Recompiler;

	eeActiveProvider = (rec.EnableEE && pack->IsRecAvailable_EE()) ? &eeRecompilerProvider : &eeInterpreterProvider;
	iopActiveProvider =
		(rec.EnableIOP && pack->IsRecAvailable_IOP()) ? &iopRecompilerProvider : &iopInterpreterProvider;
	activeVu0Provider = PickVuProvider(*pack, 0, rec.EnableVU0, rec.UseMicroVU0);
	activeVu1Provider = PickVuProvider(*pack, 1, rec.EnableVU1, rec.UseMicroVU1);
	// Must follow the choice of eeActiveProvider, since it passes on the engine actually picked,
	// not the EnableEE setting.
	vtlbUpdateCacheMode(eeActiveProvider == &eeRecompilerProvider);
}

void ResetExecutionCaches()
{
	// The choice comes first so that the resets below reach the newly picked engines, not the ones
	// they replace.
	ApplyCpuProviders();
	const SysCpuProviderPack* pack = GetCpuProviderPack();
	if (!pack)
		return;

	// No null test is needed: with a pack present, ApplyCpuProviders has just pointed both at a
	// table.
	eeActiveProvider->resetState();
	iopActiveProvider->resetState();

	// The EE recompiler's VU0 macro-mode code lives in microVU0, whatever VU0 itself runs on.
	if (EmuConfig.Cpu.Recompiler.EnableEE && pack->IsRecAvailable_EE())
		if (VuCpuProvider* mvu0 = pack->GetVuProvider(VuSlot_MicroVu0))
			mvu0->Reset();

	// With the EE recompiler on and VU0 running on microVU, this resets the same object a second
	// time.
	if (activeVu0Provider)
		activeVu0Provider->Reset();
	if (activeVu1Provider)
		activeVu1Provider->Reset();

	nVifReset(0);
	nVifReset(1);
}

void ShrinkRecompilerCaches()
{
	// The active pointers are tested because this function does not call ApplyCpuProviders, so
	// they may still be null.
	if (const R5900CpuProvider* ee = eeActiveProvider)
	{
		// Multiplying before dividing keeps the rounding loss small: 65 MB gives 130 / 3 = 43,
		// where 65 / 3 * 2 would give 42. Each further call shrinks the current size again, here
		// from 43 to 28.
		ee->setCacheReserveMb((ee->getCacheReserveMb() * 2) / 3);
		ee->resetState();
	}
	for (VuCpuProvider* vu : {activeVu0Provider, activeVu1Provider})
	{
		if (!vu)
			continue;
		vu->SetCacheSizeMb((vu->CacheSizeMb() * 2) / 3);
		vu->Reset();
	}
	if (const R3000ACpuProvider* iop = iopActiveProvider)
	{
		iop->setCacheReserveMb((iop->getCacheReserveMb() * 2) / 3);
		iop->resetState();
	}
}
