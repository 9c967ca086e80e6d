#pragma once

// The CPU provider pack: reserves what the recompilers need at start-up, remembers which of them
// failed, and owns the six vector-unit engines. The live choice of engines (CpuProviders.h) is made
// from the "Recompiler" settings by ApplyCpuProviders at every reset of the execution caches; a
// recompiler that could not reserve its memory is never chosen.

#include "System/CpuProviders.h"

#include "Config.h"
#include "Utilities/Exceptions.h"

#include <array>
#include <memory>

// Makes one vector-unit engine (not yet opened).
using VuProviderFactory = VuCpuProvider* (*)();

// The six engines in the order they are made: SuperVU 0 and 1, microVU 0 and 1, interpreter 0 and 1.
enum VuProviderSlot
{
	VuSlot_SuperVu0 = 0,
	VuSlot_SuperVu1,
	VuSlot_MicroVu0,
	VuSlot_MicroVu1,
	VuSlot_Interp0,
	VuSlot_Interp1,
	VuSlot_Count
};

using VuProviderFactories = std::array<VuProviderFactory, VuSlot_Count>;

// The factories of the engines this build has.
const VuProviderFactories& DefaultVuProviderFactories();

// Makes and opens one engine; a failure is logged and kept, and leaves no engine.
class VuProviderBuilder
{
public:
	explicit VuProviderBuilder(VuProviderFactory factory);
	~VuProviderBuilder();

	VuProviderBuilder(const VuProviderBuilder&) = delete;
	VuProviderBuilder& operator=(const VuProviderBuilder&) = delete;

	VuCpuProvider* Get() const { return m_provider.get(); }
	const Exception::RuntimeError* GetError() const { return m_error.get(); }
	bool IsOk() const { return m_provider != nullptr; }

private:
	std::unique_ptr<VuCpuProvider> m_provider;
	std::unique_ptr<Exception::RuntimeError> m_error;
};

// The six builders, made in slot order and destroyed in reverse.
class VuProviderSet
{
public:
	explicit VuProviderSet(const VuProviderFactories& factories);
	~VuProviderSet();

	VuProviderSet(const VuProviderSet&) = delete;
	VuProviderSet& operator=(const VuProviderSet&) = delete;

	VuProviderBuilder& operator[](VuProviderSlot slot) { return *m_builders[slot]; }
	const VuProviderBuilder& operator[](VuProviderSlot slot) const { return *m_builders[slot]; }

private:
	std::array<std::unique_ptr<VuProviderBuilder>, VuSlot_Count> m_builders;
};

class SysCpuProviderPack
{
public:
	// At most one pack exists at a time; it is the one the functions below work on.
	explicit SysCpuProviderPack(const VuProviderFactories& factories = DefaultVuProviderFactories());
	virtual ~SysCpuProviderPack();

	SysCpuProviderPack(const SysCpuProviderPack&) = delete;
	SysCpuProviderPack& operator=(const SysCpuProviderPack&) = delete;

	bool IsRecAvailable_EE() const { return !m_eeRecError; }
	bool IsRecAvailable_IOP() const { return !m_iopRecError; }
	const Exception::RuntimeError* GetException_EE() const { return m_eeRecError.get(); }
	const Exception::RuntimeError* GetException_IOP() const { return m_iopRecError.get(); }

	bool IsRecAvailable_MicroVU0() const { return (*m_vuProviders)[VuSlot_MicroVu0].IsOk(); }
	bool IsRecAvailable_MicroVU1() const { return (*m_vuProviders)[VuSlot_MicroVu1].IsOk(); }
	bool IsRecAvailable_SuperVU0() const { return (*m_vuProviders)[VuSlot_SuperVu0].IsOk(); }
	bool IsRecAvailable_SuperVU1() const { return (*m_vuProviders)[VuSlot_SuperVu1].IsOk(); }
	const Exception::RuntimeError* GetException_MicroVU0() const
	{
		return (*m_vuProviders)[VuSlot_MicroVu0].GetError();
	}
	const Exception::RuntimeError* GetException_MicroVU1() const
	{
		return (*m_vuProviders)[VuSlot_MicroVu1].GetError();
	}
	const Exception::RuntimeError* GetException_SuperVU0() const
	{
		return (*m_vuProviders)[VuSlot_SuperVu0].GetError();
	}
	const Exception::RuntimeError* GetException_SuperVU1() const
	{
		return (*m_vuProviders)[VuSlot_SuperVu1].GetError();
	}

	// The engine of a slot, or null when making it failed.
	VuCpuProvider* GetVuProvider(VuProviderSlot slot) const { return (*m_vuProviders)[slot].Get(); }

	// True when a recompiler that the options enable could not be set up.
	bool CheckRecompilerFailures(const EmuSettings::RecompilerOptions& options) const;

	// The options with every recompiler switched off that they enable but that this build only has a stand-in
	// for (RecompilerStandIns.h) or that could not be set up, each with a console warning: that processor runs
	// on its interpreter. For a machine that must run what it is asked to, not a stand-in that does nothing.
	EmuSettings::RecompilerOptions SettleRecompilers(const EmuSettings::RecompilerOptions& options) const;

protected:
	void CleanupMess() noexcept;

	std::unique_ptr<Exception::RuntimeError> m_eeRecError;
	std::unique_ptr<Exception::RuntimeError> m_iopRecError;
	std::unique_ptr<VuProviderSet> m_vuProviders;
};

// The pack that exists now; null before the first is made and after the last is gone.
SysCpuProviderPack* GetCpuProviderPack();

// Points the four active engines at what the live settings choose (a failed recompiler falls back to
// the interpreter).
void ApplyCpuProviders();
// ApplyCpuProviders, then drops the compiled code and execution state of every active engine and of
// the VIF unpack caches.
void ResetExecutionCaches();
// The out-of-memory response: every active engine's code cache shrinks to two thirds, and the engine
// is reset.
void ShrinkRecompilerCaches();
