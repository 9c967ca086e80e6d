#pragma once

// The plug-in manager.
//
// One SysCorePlugins object owns one loaded library per plug-in type. Loading a library identifies it and binds
// every function of its type by export name, in passes (identification, the ten common functions, the type's
// required functions with host stand-ins where the interface allows them, the optional functions), then runs its
// test function. The binding goes into the library's own record first; only a library whose load succeeded
// publishes its pointers into the process-wide variables of System/Plugins.h, so a failed reload leaves the old
// library's pointers in place and working.
//
// One recursive mutex guards the records; every query and per-plug-in step takes it (except IsLoaded), so any
// thread may ask what is loaded while another loads. The type-specific open and close steps run without it.
//
// Life of a type: loaded -> initialised -> opened -> closed -> shut down -> unloaded. The core thread opens every
// type when the machine leaves the stopped state and closes them when it stops; the GS opens and closes on the GS
// worker thread (MtgsThread), which the first open starts and Shutdown cancels. Beside the seven types the manager
// keeps the host's memory-card component ("Mcd"): one instance from the first Init to Shutdown, opened and closed
// with the plug-ins.

#include "System/Plugins.h"

#include "SaveState.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include <wx/string.h>

struct McdLibraryApi;
struct MtgsPluginManagerLink;
class StateStream;

namespace Exception
{
// --------------------------------------------------------------------------------------------
// Plug-in failures. Every stored text may hold "%s", which is filled with the type's short name when a message is
// asked for.
class PluginError : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(PluginError, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(PluginError)

public:
	s32 PluginId = 0;

	PluginError() { m_message_diag = L"Generic plugin error!"; }
	explicit PluginError(s32 pid) : PluginId(pid) { m_message_diag = L"Generic plugin error!"; }

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

// A library that could not be loaded; both texts end with two newlines and the file name.
class PluginLoadError : public PluginError
{
	DEFINE_EXCEPTION_COPYTORS(PluginLoadError, PluginError)
	DEFINE_EXCEPTION_MESSAGES(PluginLoadError)

public:
	wxString StreamName; // the library's file name

	PluginLoadError() = default;
	PluginLoadError(s32 pid, const wxString& filename) : PluginError(pid), StreamName(filename) {}

	PluginLoadError& SetStreamName(const wxString& name)
	{
		StreamName = name;
		return *this;
	}

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class PluginInitError : public PluginError
{
	DEFINE_EXCEPTION_COPYTORS(PluginInitError, PluginError)
	DEFINE_EXCEPTION_MESSAGES(PluginInitError)

public:
	explicit PluginInitError(s32 pid = 0);
};

class PluginOpenError : public PluginError
{
	DEFINE_EXCEPTION_COPYTORS(PluginOpenError, PluginError)
	DEFINE_EXCEPTION_MESSAGES(PluginOpenError)

public:
	explicit PluginOpenError(s32 pid = 0);
};

// A plug-in's freeze failed while a state was saved; the user text is only what the thrower set.
class FreezePluginFailure : public PluginError
{
	DEFINE_EXCEPTION_COPYTORS(FreezePluginFailure, PluginError)
	DEFINE_EXCEPTION_MESSAGES(FreezePluginFailure)

public:
	explicit FreezePluginFailure(s32 pid = 0);

	wxString GetUserMessage() const override { return m_message_user; }
};

// A plug-in refused its block while a state was loaded.
class ThawPluginFailure : public SaveStateLoadError
{
	DEFINE_EXCEPTION_COPYTORS(ThawPluginFailure, SaveStateLoadError)
	DEFINE_EXCEPTION_MESSAGES(ThawPluginFailure)
	DEFINE_STREAM_EXCEPTION_ACCESSORS(ThawPluginFailure)

public:
	s32 PluginId = 0;

	explicit ThawPluginFailure(s32 pid = 0);

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override { return m_message_user; }
};
} // namespace Exception

// --------------------------------------------------------------------------------------------
//  SysCorePlugins
// --------------------------------------------------------------------------------------------
// One loaded library: its identity, its common functions and the type functions bound from it. Building one
// is the whole load of the library (it throws the load's failures); destroying it releases the library.
class LoadedPlugin
{
public:
	LoadedPlugin(s32 id, const wxString& filename);
	~LoadedPlugin();
	LoadedPlugin(const LoadedPlugin&) = delete;
	LoadedPlugin& operator=(const LoadedPlugin&) = delete;

	// Writes the type functions bound from this library into the process-wide pointers.
	void Publish() const;
	// The common init; the pad's takes the port mask, and the host asks for ports 1 and 2.
	s32 CallInit() const { return PadInit ? PadInit(3) : Init(); }

	s32 Id;
	bool IsInitialized = false;
	bool IsOpened = false;
	wxString Filename;
	wxString Name;
	wxString Version;

	// The ten common functions, in binding order.
	PluginInitFn Init = nullptr; // every type but the pad
	PADinitFn PadInit = nullptr; // the pad
	PluginCloseFn Close = nullptr;
	PluginShutdownFn Shutdown = nullptr;
	PluginKeyEventFn KeyEvent = nullptr;
	PluginSetDirFn SetSettingsDir = nullptr;
	PluginSetDirFn SetLogDir = nullptr;
	PluginFreezeFn Freeze = nullptr;
	PluginTestFn Test = nullptr;
	PluginConfigureFn Configure = nullptr;
	PluginAboutFn About = nullptr;

private:
	void BindCommon();
	void BindRequired();
	void BindOptional();
	void* Lookup(const char* name) const;

	void* m_library = nullptr;
	std::vector<void*> m_bound; // one entry per row of the type's binding table
};

class SysCorePlugins
{
public:
	SysCorePlugins();
	virtual ~SysCorePlugins();

	// What the GS worker calls back: the manager's open and close of the GS (the close runs on the worker) and the
	// GS freeze. Every manager installs it when built.
	static MtgsPluginManagerLink GsWorkerLink();
	SysCorePlugins(const SysCorePlugins&) = delete;
	SysCorePlugins& operator=(const SysCorePlugins&) = delete;

	// Loads every type from its file (indexed by plug-in id), unless all are loaded already. A failure ends the
	// load at that type; the types before it stay loaded.
	virtual void Load(const wxString (&filenames)[PluginId_Count]);
	// Loads one library for the type; on failure the previous library of the type stays.
	virtual void LoadOne(s32 id, const wxString& filename);
	virtual void UnloadOne(s32 id);
	virtual void Unload();

	// Initialises one loaded type; PluginInitError (flag left clear) when its init fails.
	virtual void InitOne(s32 id);
	// Every type in table order, then the memory-card instance; false when every type was initialised already.
	virtual bool Init();
	// Cancels the GS worker, shuts every initialised type down in reverse order and deletes the memory-card
	// instance; false when nothing was initialised.
	virtual bool Shutdown();
	virtual void ShutdownOne(s32 id);

	// Opens one type (ids 0-6) unless it is open; PluginOpenError when its open step fails.
	virtual void OpenOne(s32 id);
	// Init, then every type in table order (the GS first, waited for up to 2 s + 12 s), then the memory card.
	// A failure leaves the types opened before it open.
	virtual void Open();
	// The memory card, then every open type in reverse order.
	virtual void Close();
	virtual void CloseOne(s32 id);

	virtual bool IsInitialized(s32 id) const;
	virtual bool IsOpen(s32 id) const;
	// Takes no lock: a record exists.
	virtual bool IsLoaded(s32 id) const;

	// The block size the plug-in reports; 0 when it is not loaded or the query fails.
	virtual s32 StateSize(s32 id);
	// Writes the plug-in's block into dest, which holds StateSize bytes; FreezePluginFailure when it refuses.
	virtual void SaveToBlock(s32 id, void* dest);
	// Hands a stored block back to the plug-in. An empty block only warns (when the plug-in reports a size); a
	// block of another size than the plug-in's own is refused with ThawPluginFailure, like a block the plug-in
	// refuses, so a block of another plug-in version is never read short or past its end.
	virtual void LoadFromBlock(s32 id, std::span<const u8> block);
	// Calls the plug-in's freeze; true on success (any result but -1). A type that is not loaded succeeds. The
	// GS's freeze runs on the GS worker: from any other thread it opens the GS and hands the request over.
	virtual bool CallFreeze(s32 id, s32 mode, freezeData* data);
	// The plug-in's part of a state stream: a 32-bit size, then that many bytes of the plug-in's own format. A
	// stored size of 0 for a plug-in that reports a block only warns. When loading, the block of a type marked
	// replaced is passed over with a warning: another library wrote it, and the new one starts afresh.
	virtual void FreezeOne(s32 id, StateStream& state);
	// The types whose library a state in memory was taken with is no longer the loaded one (bit 1 << id), for the
	// reload of that state after the plug-ins were exchanged; 0 gives every type its block again.
	void SetReplacedPlugins(u32 mask) { m_replaced = mask; }
	u32 GetReplacedPlugins() const { return m_replaced.load(); }
	// The types whose loaded library is not the file they had before (a type without a file before counts as
	// unchanged: nothing was saved for it).
	u32 ReplacedSince(const wxString (&filenames)[PluginId_Count]) const;
	// The file the type's library was loaded from; empty when none is loaded.
	wxString GetFilename(s32 id) const;

	virtual bool SendKeyEvent(keyEvent* ev);
	virtual void Configure(s32 id);

	virtual void SetSettingsFolder(const wxString& folder);
	virtual void SetLogFolder(const wxString& folder);
	virtual void SendSettingsFolder();
	virtual void SendLogFolder();

	virtual bool AreAnyOpen() const;
	virtual bool NeedsOpen() const;
	virtual bool NeedsShutdown() const;
	virtual bool NeedsInit() const;
	virtual bool NeedsLoad() const;
	virtual bool AreAnyLoaded() const;

	// The per-type open and close steps.
	virtual bool OpenGS();
	virtual bool OpenCDVD();
	virtual bool OpenPAD();
	virtual bool OpenSPU2();
	virtual bool OpenDEV9();
	virtual bool OpenUSB();
	virtual bool OpenFW();
	virtual bool OpenMcd();
	virtual void CloseGS();
	virtual void CloseCDVD();
	virtual void ClosePAD();
	virtual void CloseSPU2();
	virtual void CloseDEV9();
	virtual void CloseUSB();
	virtual void CloseFW();
	virtual void CloseMcd();

	bool AllLoaded() const;
	bool AreAnyInitialized() const;
	wxString GetName(s32 id) const;
	wxString GetVersion(s32 id) const;

	wxString GetSettingsFolder() const;
	wxString GetLogFolder() const;

protected:
	void ClosePluginGeneric(s32 id);
	void SendFolder(const wxString& folder, PluginSetDirFn LoadedPlugin::*which);
	LoadedPlugin* Record(s32 id) const { return m_info[id].load(std::memory_order_acquire); }
	// Puts the record in place and returns the one it replaced (owned by the caller).
	std::unique_ptr<LoadedPlugin> Exchange(s32 id, std::unique_ptr<LoadedPlugin> record);

	const McdLibraryApi* m_mcdPlugin = nullptr;
	wxString m_SettingsFolder;
	wxString m_LogFolder;
	mutable Threading::RecursiveMutex m_mtx;
	std::atomic<s32> m_mcdOpen{0};
	std::atomic<u32> m_replaced{0};
	std::atomic<LoadedPlugin*> m_info[PluginId_Count] = {};
};

// Whether the caller is the GS worker thread (running, not detached, and the caller).
bool OnGsWorker();

// The process-wide manager; the program may install its own subclass (the GUI's) before first use.
SysCorePlugins& GetCorePlugins();
void SetCorePlugins(SysCorePlugins* plugins);
