/*
 * Takes the plug-in libraries through load, init, open, close, shutdown and unload, and moves
 * their state in and out of savestates. A LoadedPlugin first resolves its exports privately; only
 * a complete record is published into the process-wide pointers that the rest of the machine
 * calls. Steps that bring plug-ins up walk the ids upwards, and steps that take them down walk
 * back. The mutex m_mtx guards the records and their flags. The GS is the exception in the control
 * path: its open, close and freeze go through its worker thread.
 */
#include "System/SysCorePlugins.h"

#include "CDVD/CdvdSource.h"
#include "CDVD/IsoSource.h"
#include "GS/MtgsThread.h"
#include "IOP/IopDma.h"
#include "IOP/IopIntc.h"
#include "IOP/McdFile.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "SaveState.h"
#include "System/PluginStandIns.h"

#include "Utilities/Console.h"

#include <cstring>
#include <span>

#include <dlfcn.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

// ------------------------------------------------------------------------------------------------------------------
// Exceptions
// ------------------------------------------------------------------------------------------------------------------
namespace
{
wxString FillShortName(const wxString& text, s32 id)
{
	// Any other id must not reach PluginInfoOf, which would return the table's end row with its
	// null name or index past the array.
	const bool known = (id >= 0 && id < PluginId_Count) || id == PluginId_Mcd;
	wxString filled = text;
	filled.Replace(L"%s", known ? wxString::FromUTF8(PluginInfoOf(id).shortname) : wxString(L"Unknown"));
	return filled;
}
} // namespace

namespace Exception
{
wxString PluginError::GetDiagnosticMessage() const
{
	return FillShortName(m_message_diag, PluginId);
}

wxString PluginError::GetUserMessage() const
{
	// An error with only a diagnostic text shows that text to the user as well.
	return FillShortName(m_message_user.IsEmpty() ? m_message_diag : m_message_user, PluginId);
}

wxString PluginLoadError::GetDiagnosticMessage() const
{
	return PluginError::GetDiagnosticMessage() + L"\n\n" + StreamName;
}

wxString PluginLoadError::GetUserMessage() const
{
	return PluginError::GetUserMessage() + L"\n\n" + StreamName;
}

PluginInitError::PluginInitError(s32 pid) : PluginError(pid)
{
	m_message_diag = L"%s plugin initialization failed!";
	m_message_user = wxGetTranslation(
		L"%s plugin failed to initialize.  Your system may have insufficient memory or resources needed.");
}

PluginOpenError::PluginOpenError(s32 pid) : PluginError(pid)
{
	m_message_diag = L"%s plugin failed to open!";
	m_message_user = wxGetTranslation(L"%s plugin failed to open.  Your computer may have insufficient resources, or "
									  L"incompatible hardware/drivers.");
}

FreezePluginFailure::FreezePluginFailure(s32 pid) : PluginError(pid)
{
	m_message_diag = L"%s plugin returned an error while saving the state.\n\n";
}

// This error belongs to the savestate load errors rather than to PluginError, so it keeps its own
// PluginId and fills in the name itself.
ThawPluginFailure::ThawPluginFailure(s32 pid) : PluginId(pid)
{
	m_message_diag = L"%s plugin returned an error while loading the state.\n\n";
}

wxString ThawPluginFailure::GetDiagnosticMessage() const
{
	return FillShortName(SaveStateLoadError::GetDiagnosticMessage(), PluginId);
}
} // namespace Exception

// ------------------------------------------------------------------------------------------------------------------
// Binding tables
// ------------------------------------------------------------------------------------------------------------------
namespace
{
// One type function: its export name and the process-wide pointer it is published into.
struct BindingRow
{
	const char* name;
	// Untyped, because the rows point at function pointers of many different types. Publish and
	// ClearTypePointers therefore write through it bytewise.
	void* target; // address of the pointer variable
	bool optional;
};

#define TAVRI_REQUIRED_ROW(result, name, params) {#name, static_cast<void*>(&::name), false},
#define TAVRI_OPTIONAL_ROW(result, name, params) {#name, static_cast<void*>(&::name), true},

const BindingRow GsRows[] = {TAVRI_GS_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW){"GSprintf", &::GSprintf, false},
							 TAVRI_GS_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow PadRows[] = {TAVRI_PAD_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								  TAVRI_PAD_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow Spu2Rows[] = {TAVRI_SPU2_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								   TAVRI_SPU2_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow CdvdRows[] = {TAVRI_CDVD_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								   TAVRI_CDVD_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow UsbRows[] = {TAVRI_USB_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								  TAVRI_USB_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow FwRows[] = {TAVRI_FW_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								 TAVRI_FW_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};
const BindingRow Dev9Rows[] = {TAVRI_DEV9_REQUIRED_EXPORTS(TAVRI_REQUIRED_ROW)
								   TAVRI_DEV9_OPTIONAL_EXPORTS(TAVRI_OPTIONAL_ROW)};

#undef TAVRI_REQUIRED_ROW
#undef TAVRI_OPTIONAL_ROW

// An id without a table yields an empty span, so the loops over rows do nothing for it.
std::span<const BindingRow> RowsOf(s32 id)
{
	switch (id)
	{
		case PluginId_GS: return GsRows;
		case PluginId_PAD: return PadRows;
		case PluginId_SPU2: return Spu2Rows;
		case PluginId_CDVD: return CdvdRows;
		case PluginId_USB: return UsbRows;
		case PluginId_FW: return FwRows;
		case PluginId_DEV9: return Dev9Rows;
	}
	return {};
}

template <typename Fn>
void* AsAddress(Fn fn)
{
	return reinterpret_cast<void*>(fn);
}

// Host functions for required type exports a library may lack.
struct StandInRow
{
	const char* name;
	void* function;
};

// The names must be spelled exactly like the exports. A required export that is missing from both
// the library and this table makes the load fail.
const StandInRow TypeStandIns[] = {
	{"GSgifTransfer", AsAddress(PluginStandIns::GSgifTransfer)},
	{"GSreadFIFO2", AsAddress(PluginStandIns::GSreadFIFO2)},
	{"GSmakeSnapshot", AsAddress(PluginStandIns::GSmakeSnapshot)},
	{"GSirqCallback", AsAddress(PluginStandIns::GSirqCallback)},
	{"GSprintf", AsAddress(PluginStandIns::GSprintf)},
	{"GSsetGameCRC", AsAddress(PluginStandIns::GSsetGameCRC)},
	{"GSsetFrameSkip", AsAddress(PluginStandIns::GSsetFrameSkip)},
	{"GSsetVsync", AsAddress(PluginStandIns::GSsetVsync)},
	{"GSsetExclusive", AsAddress(PluginStandIns::GSsetExclusive)},
	{"GSchangeSaveState", AsAddress(PluginStandIns::GSchangeSaveState)},
	{"GSgetTitleInfo2", AsAddress(PluginStandIns::GSgetTitleInfo2)},
	{"SPU2reset", AsAddress(PluginStandIns::SPU2reset)},
	{"PADsetSlot", AsAddress(PluginStandIns::PADsetSlot)},
	{"PADqueryMtap", AsAddress(PluginStandIns::PADqueryMtap)},
	{"CDVDnewDiskCB", AsAddress(PluginStandIns::CDVDnewDiskCB)},
	{"CDVDreadSector", AsAddress(PluginStandIns::CDVDreadSector)},
	{"CDVDgetBuffer2", AsAddress(PluginStandIns::CDVDgetBuffer2)},
	{"CDVDgetDualInfo", AsAddress(PluginStandIns::CDVDgetDualInfo)},
};

// Null means that the host has no replacement, which BindRequired turns into a load error.
void* StandInFor(const char* name)
{
	for (const StandInRow& row : TypeStandIns)
		if (std::strcmp(row.name, name) == 0)
			return row.function;
	return nullptr;
}

wxString ShortNameOf(s32 id)
{
	return wxString::FromUTF8(PluginInfoOf(id).shortname);
}

// Which thread is loading: a worker thread can be cancelled between two libraries.
void SleepBetweenLoads()
{
	Threading::Sleep(2);
	if (Threading::tvThread* thread = Threading::CurrentThreadObject())
		thread->TestCancel();
}
} // namespace

// ------------------------------------------------------------------------------------------------------------------
// LoadedPlugin
// ------------------------------------------------------------------------------------------------------------------
LoadedPlugin::LoadedPlugin(s32 id, const wxString& filename) : Id(id), Filename(filename)
{
	if (filename.IsEmpty())
		throw Exception::PluginInitError(id).SetDiagMsg(L"Empty plugin filename");

	if (!wxFileExists(filename))
		throw Exception::PluginLoadError(id, filename).SetBothMessages(L"The configured %s plugin file was not found");

	// RTLD_NOW makes unresolved symbols fail here and not at some later call. RTLD_LOCAL keeps the
	// library's exports out of the symbol search for others, which matters because the plug-ins
	// share names such as KOVAgetLibName.
	m_library = dlopen(filename.utf8_str(), RTLD_NOW | RTLD_LOCAL);
	if (m_library == nullptr)
		throw Exception::PluginLoadError(id, filename)
			.SetBothMessages(L"The configured %s plugin file is not a valid dynamic library");

	// From here on a failure must release the library: the destructor does not run for a throwing constructor.
	try
	{
		const auto getName = reinterpret_cast<KOVAgetLibNameFn>(Lookup("KOVAgetLibName"));
		const auto getVersion = reinterpret_cast<KOVAgetLibVersion2Fn>(Lookup("KOVAgetLibVersion2"));
		const auto setEmuVersion = reinterpret_cast<KOVAsetEmuVersionFn>(Lookup("KOVAsetEmuVersion"));
		// These two exports identify a plug-in, so without them nothing else in the library is
		// called. The version export below is optional.
		if (getName == nullptr || getVersion == nullptr)
			throw Exception::PluginLoadError(id, filename)
				.SetDiagMsg(L"%s plugin init failed: Method binding failure on GetLibName or GetLibVersion2.")
				.SetUserMsg(wxGetTranslation(L"The configured %s plugin is not a Tavri plugin, or is for an older "
											 L"unsupported version of Tavri."));

		if (setEmuVersion != nullptr)
			setEmuVersion(TAVRI_HOST_NAME, TAVRI_HOST_VERSION_WORD);
		// A null name is stored as an empty string.
		const char* name = getName();
		Name = name ? wxString::FromUTF8(name) : wxString();
		const u32 version = getVersion(PluginInfoOf(id).typebit);
		Version.Printf(L"%d.%d.%d", PLUGIN_VERSION_REVISION(version), PLUGIN_VERSION_BUILD(version),
					   PLUGIN_VERSION_FURTHER(version));

		// The order matters: Test is called through a slot that BindCommon fills, and BindOptional
		// writes into the array that BindRequired sizes.
		BindCommon();
		BindRequired();
		BindOptional();

		// Zero means the plug-in can run. Nothing has been published yet, so a refusal here leaves
		// the process-wide pointers as they were.
		if (const s32 result = Test(); result != 0)
			throw Exception::PluginLoadError(id, filename)
				.SetDiagMsg(wxString::Format(L"Plugin Test failure, return code: %d", result))
				.SetUserMsg(wxGetTranslation(L"The plugin reports that your hardware or software/drivers are not "
											 L"supported."));
	}
	catch (...)
	{
		dlclose(m_library);
		throw;
	}
}

LoadedPlugin::~LoadedPlugin()
{
	if (m_library)
		dlclose(m_library);
}

void* LoadedPlugin::Lookup(const char* name) const
{
	return dlsym(m_library, name);
}

void LoadedPlugin::BindCommon()
{
	const std::string prefix = PluginInfoOf(Id).shortname;
	const auto bind = [&](const char* suffix, auto& slot, auto standIn, bool required)
	{
		const std::string name = prefix + suffix;
		void* found = Lookup(name.c_str());
		if (found == nullptr && required)
			throw Exception::PluginLoadError(Id, Filename)
				.SetDiagMsg(wxString::Format(L"\nMethod binding failure on: %s\n", wxString::FromUTF8(name)))
				.SetUserMsg(wxGetTranslation(
					L"Configured plugin is not a Tavri plugin, or is for an older unsupported version of Tavri."));
		using Slot = std::remove_reference_t<decltype(slot)>;
		slot = found ? reinterpret_cast<Slot>(found) : standIn;
	};

	// The pad's init is kept in a slot of its own, and Init is not bound for a pad record.
	if (Id == PluginId_PAD)
		bind("init", PadInit, nullptr, true);
	else
		bind("init", Init, nullptr, true);
	bind("close", Close, nullptr, true);
	bind("shutdown", Shutdown, nullptr, true);
	// The pad's "keyEvent" is its own PADkeyEvent, which takes no event: the host never sends keys through it.
	bind("keyEvent", KeyEvent, PluginStandIns::KeyEventNothing, false);
	bind("setSettingsDir", SetSettingsDir, PluginStandIns::SetDirNothing, false);
	bind("setLogDir", SetLogDir, PluginStandIns::SetDirNothing, false);
	// The replacement reports a size of 0, so FreezeOne writes an empty block for such a plug-in.
	bind("freeze", Freeze, PluginStandIns::FreezeNothing, false);
	bind("test", Test, PluginStandIns::TestPasses, false);
	bind("configure", Configure, PluginStandIns::Nothing, false);
	bind("about", About, PluginStandIns::Nothing, false);
}

void LoadedPlugin::BindRequired()
{
	const std::span<const BindingRow> rows = RowsOf(Id);
	// Entry i of m_bound belongs to row i of the table. Optional entries stay null here until
	// BindOptional looks them up.
	m_bound.assign(rows.size(), nullptr);
	for (size_t i = 0; i < rows.size(); ++i)
	{
		if (rows[i].optional)
			continue;
		void* found = Lookup(rows[i].name);
		// The library's own export wins; the host function is used only when the library has none.
		if (found == nullptr)
			found = StandInFor(rows[i].name);
		if (found == nullptr)
			throw Exception::PluginLoadError(Id, Filename)
				.SetDiagMsg(wxString::Format(L"\n%s plugin init error; Method binding failed: %s\n", ShortNameOf(Id),
											 wxString::FromUTF8(rows[i].name)))
				.SetUserMsg(wxGetTranslation(L"Configured %s plugin is not a valid Tavri plugin, or is for an older "
											 L"unsupported version of Tavri."));
		m_bound[i] = found;
	}
}

void LoadedPlugin::BindOptional()
{
	// A missing export is no error and leaves null, so callers must test the pointer first, as
	// OpenSPU2 does.
	const std::span<const BindingRow> rows = RowsOf(Id);
	for (size_t i = 0; i < rows.size(); ++i)
		if (rows[i].optional)
			m_bound[i] = Lookup(rows[i].name);
}

void LoadedPlugin::Publish() const
{
	const std::span<const BindingRow> rows = RowsOf(Id);
	for (size_t i = 0; i < rows.size(); ++i)
		std::memcpy(rows[i].target, &m_bound[i], sizeof(void*));
}

// The pointers of a type that is no longer loaded must not lead into a released library.
static void ClearTypePointers(s32 id)
{
	for (const BindingRow& row : RowsOf(id))
		std::memset(row.target, 0, sizeof(void*));
	// The handler was returned by the library's USBirqHandler, so it points into the same code and
	// has to go with it. With null, a due interrupt is raised without asking.
	if (id == PluginId_USB)
		usbInterruptHandler = nullptr;
	if (id == PluginId_DEV9)
		dev9InterruptHandler = nullptr;
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: loading
// ------------------------------------------------------------------------------------------------------------------
SysCorePlugins::SysCorePlugins()
{
	// Changing the disc source closes the CDVD plug-in first; the source opens again with the plug-ins.
	cdvdRequestPluginClose = [] { GetCorePlugins().CloseOne(PluginId_CDVD); };
	// The callbacks look the manager up through GetCorePlugins when they run, not when they are
	// made. They therefore reach whichever manager is installed at that moment.
	mtgsThread.SetPluginManager(GsWorkerLink());
}

MtgsPluginManagerLink SysCorePlugins::GsWorkerLink()
{
	MtgsPluginManagerLink link;
	link.openGs = [] { GetCorePlugins().OpenOne(PluginId_GS); };
	// Runs on the worker when it closes the GS plug-in on itself.
	link.closeGs = [] { GetCorePlugins().CloseOne(PluginId_GS); };
	// On the worker, CallFreeze takes its direct path to the library and does not send the request
	// back to the worker.
	link.freezeGs = [](s32 mode, freezeData* data) { return GetCorePlugins().CallFreeze(PluginId_GS, mode, data); };
	return link;
}

SysCorePlugins::~SysCorePlugins()
{
	// An exception that left a destructor would end the process, so errors from unloading are only
	// logged.
	try
	{
		Unload();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "SysCorePlugins::~SysCorePlugins");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.Error("Unhandled std::exception in %s (ignored!):", "SysCorePlugins::~SysCorePlugins");
		Console.Error("%s", ex.what());
	}
}

std::unique_ptr<LoadedPlugin> SysCorePlugins::Exchange(s32 id, std::unique_ptr<LoadedPlugin> record)
{
	// The atomic slot owns a raw pointer, and ownership of the old record passes to the returned
	// unique_ptr. A caller that ignores the result thereby destroys the old record and closes its
	// library. Release ordering makes a new record's contents visible to a thread that acquires
	// the pointer.
	return std::unique_ptr<LoadedPlugin>(m_info[id].exchange(record.release(), std::memory_order_acq_rel));
}

void SysCorePlugins::Load(const wxString (&filenames)[PluginId_Count])
{
	// One missing type is enough to go on, and the loop then loads every type again, also those
	// that already have a record.
	if (!NeedsLoad())
		return;

	// Failed look-ups are reported by the exceptions below, never by the toolkit's own message boxes.
	wxLogNull noToolkitLog;

	Console.WriteLine(ConsoleColor::BoldBlue, "\nLoading plugins...");
	{
		ConsoleIndentGuard indent;
		for (s32 id = 0; id < PluginId_Count; ++id)
		{
			LoadOne(id, filenames[id]);
			SleepBetweenLoads();
		}
	}

	CDVDnewDiskCB(CdvdHostNewDisk);
	Console.WriteLine(ConsoleColor::BoldBlue, "Plugins loaded successfully.\n");
	m_mcdPlugin = &FileMcd;

	// The folders can be sent only now that the records exist. A folder that was not set is
	// skipped by SendFolder.
	SendLogFolder();
	SendSettingsFolder();
}

void SysCorePlugins::LoadOne(s32 id, const wxString& filename)
{
	Threading::ScopedLock lock(m_mtx);
	Console.Indented().WriteLine(L"Binding %s\t: %ls ", PluginInfoOf(id).shortname, filename.wc_str());

	// If this throws, the previous library and its pointers stay in use, because nothing has been
	// replaced yet.
	auto record = std::make_unique<LoadedPlugin>(id, filename);
	// Publishing comes before the exchange, so the global pointers already lead into the new
	// library when the old one is closed.
	record->Publish();
	Exchange(id, std::move(record)); // the replaced library is released here
}

void SysCorePlugins::UnloadOne(s32 id)
{
	Threading::ScopedLock lock(m_mtx);
	// The record lives until the end of this if statement, so the pointers are cleared before its
	// destructor closes the library. An empty slot needs no clearing.
	if (std::unique_ptr<LoadedPlugin> record = Exchange(id, nullptr))
		ClearTypePointers(id);
}

void SysCorePlugins::Unload()
{
	// Only a warning: unloading continues even if some plug-ins are still initialized.
	if (NeedsShutdown())
		Console.Warning("(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
	if (!AreAnyLoaded())
		return;
	for (s32 id = PluginId_Count - 1; id >= 0; --id)
		UnloadOne(id);
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: init and shutdown
// ------------------------------------------------------------------------------------------------------------------
void SysCorePlugins::InitOne(s32 id)
{
	Threading::ScopedLock lock(m_mtx);
	LoadedPlugin* record = Record(id);
	// Already initialized plug-ins are passed over, so Init can be repeated after a partial
	// failure and picks up where it stopped.
	if (record == nullptr || record->IsInitialized)
		return;
	Console.Indented().WriteLine("Init %s", PluginInfoOf(id).shortname);
	// Any nonzero result is a failure. The flag is set only after success, so ShutdownOne will not
	// call a plug-in whose init failed.
	if (record->CallInit() != 0)
		throw Exception::PluginInitError(id);
	record->IsInitialized = true;
}

bool SysCorePlugins::Init()
{
	if (!NeedsInit())
		return false;

	Console.WriteLine(ConsoleColor::BoldBlue, "\nInitializing plugins...");
	for (s32 id = 0; id < PluginId_Count; ++id)
		InitOne(id);

	// The card component is created after the plug-ins and kept until Shutdown deletes it, so a
	// second Init does not make another.
	if (mcdActiveCard == nullptr)
	{
		// The component is the host's own; a manager whose types were loaded one by one still has it.
		if (m_mcdPlugin == nullptr)
			m_mcdPlugin = &FileMcd;
		mcdActiveCard = m_mcdPlugin->newInstance(PluginId_Mcd);
		if (mcdActiveCard == nullptr)
		{
			const wxString text = L"Internal Memorycard Plugin failed to initialize.";
			throw Exception::PluginInitError(PluginId_Mcd).SetDiagMsg(text).SetUserMsg(wxGetTranslation(text));
		}
	}

	Console.WriteLine(ConsoleColor::BoldBlue, "Plugins initialized successfully.\n");
	return true;
}

void SysCorePlugins::ShutdownOne(s32 id)
{
	Threading::ScopedLock lock(m_mtx);
	LoadedPlugin* record = Record(id);
	if (record == nullptr || !record->IsInitialized)
		return;
	DevConsole.Indented().WriteLine("Shutdown %s", PluginInfoOf(id).shortname);
	// Cleared before the call, so an exception from the library cannot lead to a second shutdown
	// of the same record.
	record->IsInitialized = false;
	record->Shutdown();
}

bool SysCorePlugins::Shutdown()
{
	if (!NeedsShutdown())
		return false;

	// The GS worker holds the GS plug-in open on itself: it goes first.
	mtgsThread.Cancel(true);

	Console.WriteLine(ConsoleColor::BoldGreen, "Shutting down plugins...");
	// Runs in the reverse of the init order; records that were never initialized are skipped.
	for (s32 id = PluginId_Count - 1; id >= 0; --id)
		ShutdownOne(id);

	if (mcdActiveCard != nullptr)
	{
		// The global is emptied before the card is deleted, so later checks in OpenMcd and
		// CloseMcd find null and not a deleted card.
		McdCardApi* card = mcdActiveCard;
		mcdActiveCard = nullptr;
		(m_mcdPlugin ? m_mcdPlugin : &FileMcd)->deleteInstance(card);
	}

	Console.WriteLine(ConsoleColor::BoldGreen, "Plugins shutdown successfully.");
	return true;
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: open and close
// ------------------------------------------------------------------------------------------------------------------
namespace
{
bool HasGsOpen2()
{
	// GSopen2 is an optional export, so a null pointer tells that the plug-in lacks it. Open and
	// CloseGS choose their order by this.
	return GSopen2 != nullptr;
}
} // namespace

bool OnGsWorker()
{
	// The thread comparison comes last, so it is made only for a worker that is running and
	// attached.
	return mtgsThread.IsRunning() && !mtgsThread.IsDetached() && mtgsThread.IsSelf();
}

bool SysCorePlugins::OpenGS()
{
	// The result is true whatever happens on the worker. Open calls WaitForOpen before it depends
	// on the GS.
	mtgsThread.Resume();
	return true;
}

bool SysCorePlugins::OpenPAD()
{
	return PADopen(&pluginWindowHandle) == 0;
}

bool SysCorePlugins::OpenSPU2()
{
	// Zero means success. The callbacks and addresses are passed only to a plug-in that has
	// opened.
	if (SPU2open(&pluginWindowHandle) != 0)
		return false;
	SPU2irqCallback(iopRaiseSpu2Irq, iopDma4Complete, iopDma7Complete);
	// Both setters are optional exports. The base address is 0 when no IOP memory exists.
	if (SPU2setDMABaseAddr)
		SPU2setDMABaseAddr(reinterpret_cast<uintptr_t>(iopMemory ? iopMemory->Main : nullptr));
	// The address is passed, not the value, so the plug-in can follow the cycle count as it
	// advances.
	if (SPU2setClockPtr)
		SPU2setClockPtr(&psxRegs.cycle);
	return true;
}

bool SysCorePlugins::OpenCDVD()
{
	// The disc image source keeps its layer-break cache in the settings folder. It takes the folder here, on the
	// thread that opens it and then reads the disc, while no read runs: a change of the folder on another thread
	// (the GUI thread's settings) reaches it at its next open, never in the middle of a read.
	IsoSourceSettingsFolder = wxDirName(GetSettingsFolder());
	return cdvdSourceOpen();
}

bool SysCorePlugins::OpenUSB()
{
	// Dropped first, so a failed open does not leave the handler of an earlier session in use. The
	// new one is fetched only after the plug-in has opened and has its callback.
	usbInterruptHandler = nullptr;
	if (USBopen(&pluginWindowHandle) != 0)
		return false;
	USBirqCallback(iopScheduleUsbIrq);
	usbInterruptHandler = USBirqHandler();
	return true;
}

bool SysCorePlugins::OpenFW()
{
	if (FWopen(&pluginWindowHandle) != 0)
		return false;
	FWirqCallback(iopRaiseFwIrq);
	return true;
}

bool SysCorePlugins::OpenDEV9()
{
	// Uses the same order as OpenUSB, for the same reason.
	dev9InterruptHandler = nullptr;
	if (DEV9open(&pluginWindowHandle) != 0)
		return false;
	DEV9irqCallback(iopScheduleDev9Irq);
	dev9InterruptHandler = DEV9irqHandler();
	return true;
}

bool SysCorePlugins::OpenMcd()
{
	Threading::ScopedLock lock(m_mtx);
	if (mcdActiveCard)
		mcdActiveCard->open(mcdActiveCard, nullptr);
	return true;
}

void SysCorePlugins::OpenOne(s32 id)
{
	// Opening an open plug-in does nothing, and the memory card's id is turned away here because
	// OpenMcd handles it.
	if (id < 0 || id >= PluginId_Count || IsOpen(id))
		return;
	Console.Indented().WriteLine("Opening %s", PluginInfoOf(id).shortname);

	// Stays false for an id that no case handles, which then ends in the open error below.
	bool opened = false;
	switch (id)
	{
		case PluginId_GS: opened = OpenGS(); break;
		case PluginId_PAD: opened = OpenPAD(); break;
		case PluginId_SPU2: opened = OpenSPU2(); break;
		case PluginId_CDVD: opened = OpenCDVD(); break;
		case PluginId_USB: opened = OpenUSB(); break;
		case PluginId_FW: opened = OpenFW(); break;
		case PluginId_DEV9: opened = OpenDEV9(); break;
	}
	if (!opened)
		throw Exception::PluginOpenError(id);

	// The lock is taken only for the flag and not held across the open call above.
	Threading::ScopedLock lock(m_mtx);
	if (LoadedPlugin* record = Record(id))
		record->IsOpened = true;
}

void SysCorePlugins::Open()
{
	// Opening implies initialization, and Init returns at once when nothing is left to do.
	Init();
	if (!NeedsOpen())
		return;

	Console.WriteLine(ConsoleColor::BoldBlue, "Opening plugins...");
	// Sent before the opens, so the plug-ins already have the current settings folder when they
	// start.
	SendSettingsFolder();

	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		OpenOne(id);
		// A GS that renders into a window of its own is waited for before the other types attach to it.
		if (id == PluginId_GS && !HasGsOpen2())
			mtgsThread.WaitForOpen();
	}
	// With GSopen2 the other types need not wait for the window, so the wait moves behind the
	// loop. Either way the GS has been waited for before Open finishes.
	if (HasGsOpen2())
		mtgsThread.WaitForOpen();

	// The exchange lets only the first caller open the cards until Close sets the flag back to 0.
	if (m_mcdOpen.exchange(1) == 0)
		OpenMcd();

	Console.WriteLine(ConsoleColor::BoldBlue, "Plugins opened successfully.");
}

void SysCorePlugins::ClosePluginGeneric(s32 id)
{
	Threading::ScopedLock lock(m_mtx);
	if (LoadedPlugin* record = Record(id))
		record->Close();
}

void SysCorePlugins::CloseGS()
{
	// On the worker the library is closed directly. Other threads suspend the worker instead, and
	// its closeGs link comes back through CloseOne into this branch.
	if (OnGsWorker())
	{
		ClosePluginGeneric(PluginId_GS);
		return;
	}
	// Without GSopen2 the pad reads keys from the GS's own window: it lets go of it first.
	if (!HasGsOpen2())
		CloseOne(PluginId_PAD);
	mtgsThread.Suspend(true);
}

void SysCorePlugins::CloseCDVD()
{
	// Goes through the disc-source layer because OpenCDVD opened it there; closing the plug-in
	// directly would bypass that layer.
	cdvdSourceClose();
}

void SysCorePlugins::ClosePAD()
{
	ClosePluginGeneric(PluginId_PAD);
}

void SysCorePlugins::CloseSPU2()
{
	ClosePluginGeneric(PluginId_SPU2);
}

void SysCorePlugins::CloseDEV9()
{
	ClosePluginGeneric(PluginId_DEV9);
}

void SysCorePlugins::CloseUSB()
{
	ClosePluginGeneric(PluginId_USB);
}

void SysCorePlugins::CloseFW()
{
	ClosePluginGeneric(PluginId_FW);
}

void SysCorePlugins::CloseMcd()
{
	Threading::ScopedLock lock(m_mtx);
	if (mcdActiveCard)
		mcdActiveCard->close(mcdActiveCard);
}

void SysCorePlugins::CloseOne(s32 id)
{
	// This also makes repeated closes harmless, such as a pad that CloseGS has already closed.
	if (id < 0 || id >= PluginId_Count || !IsOpen(id))
		return;
	// The close that runs on the worker prints nothing, so a close requested by another thread is
	// not logged twice.
	if (!(id == PluginId_GS && OnGsWorker()))
		Console.Indented().WriteLine("Closing %s", PluginInfoOf(id).shortname);

	switch (id)
	{
		case PluginId_GS: CloseGS(); break;
		case PluginId_PAD: ClosePAD(); break;
		case PluginId_SPU2: CloseSPU2(); break;
		case PluginId_CDVD: CloseCDVD(); break;
		case PluginId_USB: CloseUSB(); break;
		case PluginId_FW: CloseFW(); break;
		case PluginId_DEV9: CloseDEV9(); break;
	}

	// The mutex must not be held during the switch above. CloseGS may wait for the worker, and the
	// worker needs the same mutex in ClosePluginGeneric, so the two threads would block each
	// other.
	Threading::ScopedLock lock(m_mtx);
	if (LoadedPlugin* record = Record(id))
		record->IsOpened = false;
}

void SysCorePlugins::Close()
{
	if (!AreAnyOpen())
		return;

	Console.WriteLine(ConsoleColor::BoldBlue, "Closing plugins...");
	// The cards were opened last and are closed first. The exchange pairs one close with one open.
	if (m_mcdOpen.exchange(0) != 0)
		CloseMcd();
	for (s32 id = PluginId_Count - 1; id >= 0; --id)
		CloseOne(id);
	Console.WriteLine(ConsoleColor::BoldBlue, "Plugins closed successfully.");
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: queries
// ------------------------------------------------------------------------------------------------------------------
bool SysCorePlugins::IsLoaded(s32 id) const
{
	// Needs no lock of its own, since it only checks the record pointer and does not look inside
	// the record.
	return Record(id) != nullptr;
}

bool SysCorePlugins::IsInitialized(s32 id) const
{
	Threading::ScopedLock lock(m_mtx);
	const LoadedPlugin* record = Record(id);
	return record && record->IsInitialized;
}

bool SysCorePlugins::IsOpen(s32 id) const
{
	Threading::ScopedLock lock(m_mtx);
	const LoadedPlugin* record = Record(id);
	// Both flags count: after a shutdown the record is not open, even if its IsOpened flag is
	// still set.
	return record && record->IsInitialized && record->IsOpened;
}

bool SysCorePlugins::AreAnyOpen() const
{
	// IsOpen takes the same mutex again inside the loop, so m_mtx has to be recursive. Holding it
	// here gives one consistent view of all types.
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (IsOpen(id))
			return true;
	return false;
}

bool SysCorePlugins::NeedsOpen() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (!IsOpen(id))
			return true;
	return false;
}

bool SysCorePlugins::NeedsShutdown() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (IsInitialized(id))
			return true;
	return false;
}

bool SysCorePlugins::NeedsInit() const
{
	// "Needs" means that at least one type lacks the step, not that all do. With three of the
	// seven initialized, both NeedsInit and NeedsShutdown are true.
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (!IsInitialized(id))
			return true;
	return false;
}

bool SysCorePlugins::NeedsLoad() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (!IsLoaded(id))
			return true;
	return false;
}

bool SysCorePlugins::AreAnyLoaded() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (IsLoaded(id))
			return true;
	return false;
}

bool SysCorePlugins::AllLoaded() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (!IsLoaded(id))
			return false;
	return true;
}

bool SysCorePlugins::AreAnyInitialized() const
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (IsInitialized(id))
			return true;
	return false;
}

wxString SysCorePlugins::GetName(s32 id) const
{
	Threading::ScopedLock lock(m_mtx);
	const LoadedPlugin* record = Record(id);
	return record ? record->Name : wxGetTranslation(L"Unloaded Plugin");
}

wxString SysCorePlugins::GetFilename(s32 id) const
{
	Threading::ScopedLock lock(m_mtx);
	const LoadedPlugin* record = Record(id);
	return record ? record->Filename : wxString();
}

u32 SysCorePlugins::ReplacedSince(const wxString (&filenames)[PluginId_Count]) const
{
	// Bit n stands for plug-in id n: if ids 1 and 3 differ, the mask is 2 + 8 = 10. An empty name
	// is not compared. A type that is not loaded has an empty file name, so it counts as replaced
	// when a name is given.
	u32 mask = 0;
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (!filenames[id].IsEmpty() && GetFilename(id) != filenames[id])
			mask |= 1u << id;
	return mask;
}

wxString SysCorePlugins::GetVersion(s32 id) const
{
	Threading::ScopedLock lock(m_mtx);
	const LoadedPlugin* record = Record(id);
	return record ? record->Version : wxString(L"0.0");
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: savestate blocks
// ------------------------------------------------------------------------------------------------------------------
bool SysCorePlugins::CallFreeze(s32 id, s32 mode, freezeData* data)
{
	if (id == PluginId_GS && !OnGsWorker())
	{
		// A type that is not loaded succeeds without touching the data, so a size query keeps the
		// 0 its caller put there.
		if (!IsLoaded(PluginId_GS))
			return true;
		// The GS plug-in lives on its worker: the request travels there (the worker resumes and drains its ring)
		// and the worker answers 1 for success.
		OpenOne(PluginId_GS);
		// The answer starts at 0, which means failure, until the worker writes its own.
		MtgsFreezeData request{data, 0};
		mtgsThread.Freeze(mode, request);
		return request.retval != 0;
	}

	Threading::ScopedLock lock(m_mtx);
	LoadedPlugin* record = Record(id);
	if (record == nullptr)
		return true;
	// The library signals failure with -1 only, unlike the worker's answer above, where 0 is the
	// failure.
	return record->Freeze(mode, data) != -1;
}

void SysCorePlugins::FreezeOne(s32 id, StateStream& state)
{
	// The plug-in is asked for its size both when saving and when loading; a failed query counts
	// as 0.
	freezeData fp{0, nullptr};
	if (!CallFreeze(id, FreezeMode_Size, &fp))
		fp.size = 0;
	// Kept apart because the stream overwrites size when loading. From here on, reported is what
	// the current plug-in expects and size is what the savestate holds.
	const s32 reported = fp.size;

	u32 size = static_cast<u32>(fp.size);
	state.Freeze(size);
	Console.Indented().WriteLine("%s %s", state.IsSaving() ? "Saving" : "Loading", PluginInfoOf(id).shortname);

	if (state.IsLoading() && (m_replaced.load() & (1u << id)))
	{
		// The block is in the format of the library that wrote it; the new one is not given it.
		if (size > 0x7FFFFFFFu)
			throw Exception::SaveStateLoadError().SetDiagMsg(
				wxString::Format(L"%s plugin block size %u is not possible.", PluginInfoOf(id).shortname, size));
		state.PrepBlock(static_cast<int>(size));
		state.CommitBlock(static_cast<int>(size));
		if (size != 0)
			Console.Indented().Warning("Warning: The %s plugin was replaced; the state of the previous one is not "
									   "loaded into it.",
									   PluginInfoOf(id).shortname);
		return;
	}

	if (state.IsLoading() && size == 0)
	{
		if (reported != 0)
			Console.Indented().Warning(
				"Warning: No data for this plugin was found. Plugin status may be unpredictable.");
		return;
	}
	if (size == 0)
		return;

	// A stored size beyond what an int holds cannot belong to any buffer.
	if (size > 0x7FFFFFFFu)
		throw Exception::SaveStateLoadError().SetDiagMsg(
			wxString::Format(L"%s plugin block size %u is not possible.", PluginInfoOf(id).shortname, size));
	// A plug-in that expects 4100 bytes is not given a block of 4096. The doubled percent sign
	// leaves a "%s" in the formatted text, which ThawPluginFailure later fills with the short
	// name.
	if (state.IsLoading() && reported != 0 && static_cast<u32>(reported) != size)
		throw Exception::ThawPluginFailure(id).SetDiagMsg(wxString::Format(
			L"%%s plugin's savestate block holds %u bytes, but the plugin expects %d bytes.", size, reported));
	state.PrepBlock(static_cast<int>(size));
	if (state.IsLoading() && reported == 0)
	{
		// The plug-in keeps no state: the block of the plug-in that wrote it is passed over.
		state.CommitBlock(static_cast<int>(size));
		return;
	}
	fp.size = static_cast<s32>(size);
	// Taken after PrepBlock, which readies the stream for a block of this size. The plug-in then
	// reads or writes the stream's memory directly.
	fp.data = reinterpret_cast<int8_t*>(state.GetBlockPtr());
	if (state.IsSaving())
	{
		if (!CallFreeze(id, FreezeMode_Save, &fp))
			throw Exception::FreezePluginFailure(id);
	}
	else if (!CallFreeze(id, FreezeMode_Load, &fp))
		throw Exception::ThawPluginFailure(id);
	// The stream moves past the block only after the plug-in has succeeded.
	state.CommitBlock(static_cast<int>(size));
}

s32 SysCorePlugins::StateSize(s32 id)
{
	freezeData fd{0, nullptr};
	return CallFreeze(id, FreezeMode_Size, &fd) ? fd.size : 0;
}

void SysCorePlugins::SaveToBlock(s32 id, void* dest)
{
	// Asks for the size again, so dest must have room for what StateSize returns at this moment.
	// With size 0 nothing is written.
	const s32 size = StateSize(id);
	if (size == 0)
		return;
	Console.Indented().WriteLine("Saving %s", PluginInfoOf(id).shortname);
	freezeData fd{size, static_cast<int8_t*>(dest)};
	if (!CallFreeze(id, FreezeMode_Save, &fd))
		throw Exception::FreezePluginFailure(id);
}

void SysCorePlugins::LoadFromBlock(s32 id, std::span<const u8> block)
{
	const s32 size = StateSize(id);
	Console.Indented().WriteLine("Loading %s", PluginInfoOf(id).shortname);
	// An empty block is accepted, with a warning only if the plug-in expected data.
	if (block.empty())
	{
		if (size != 0)
			Console.Indented().Warning(
				"Warning: No data for this plugin was found. Plugin status may be unpredictable.");
		return;
	}
	// The sizes must match exactly. Unlike FreezeOne, this also refuses a block with data when the
	// plug-in reports a size of 0.
	if (block.size() != size_t(size))
		throw Exception::ThawPluginFailure(id).SetDiagMsg(
			wxString::Format(L"%%s plugin's savestate block holds %u bytes, but the plugin expects %d bytes.",
							 unsigned(block.size()), size));

	// The plug-in reads its block from a buffer of its own: the stored one stays untouched.
	std::vector<u8> scratch(block.begin(), block.end());
	freezeData fd{size, reinterpret_cast<int8_t*>(scratch.data())};
	if (!CallFreeze(id, FreezeMode_Load, &fd))
		throw Exception::ThawPluginFailure(id);
}

bool SysCorePlugins::SendKeyEvent(keyEvent* ev)
{
	Threading::ScopedLock lock(m_mtx);
	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		// The pad is where key events come from; its "keyEvent" export is a different function.
		if (id == PluginId_PAD)
			continue;
		// KeyEvent is never null in a bound record, because BindCommon puts an empty function
		// there when the export is missing.
		if (LoadedPlugin* record = Record(id))
			record->KeyEvent(ev);
	}
	return false;
}

void SysCorePlugins::Configure(s32 id)
{
	Threading::ScopedLock lock(m_mtx);
	if (LoadedPlugin* record = Record(id))
		record->Configure();
}

// ------------------------------------------------------------------------------------------------------------------
// SysCorePlugins: folders
// ------------------------------------------------------------------------------------------------------------------
static wxString WithTrailingSeparator(const wxString& folder)
{
	// An empty name stays empty, since a separator alone would name the root folder and SendFolder
	// would no longer skip it. "cfg" becomes "cfg/", and "cfg/" is unchanged.
	if (folder.IsEmpty() || folder.EndsWith(L"/"))
		return folder;
	return folder + L"/";
}

void SysCorePlugins::SetSettingsFolder(const wxString& folder)
{
	// Only stores the folder. The plug-ins hear of it when Load or Open next sends it.
	Threading::ScopedLock lock(m_mtx);
	const wxString stored = WithTrailingSeparator(folder);
	if (stored == m_SettingsFolder)
		return;
	m_SettingsFolder = stored;
}

void SysCorePlugins::SetLogFolder(const wxString& folder)
{
	Threading::ScopedLock lock(m_mtx);
	const wxString stored = WithTrailingSeparator(folder);
	if (stored != m_LogFolder)
		m_LogFolder = stored;
}

wxString SysCorePlugins::GetSettingsFolder() const
{
	// The copy is made under the lock, so a change from another thread cannot be seen half done.
	Threading::ScopedLock lock(m_mtx);
	return m_SettingsFolder;
}

wxString SysCorePlugins::GetLogFolder() const
{
	Threading::ScopedLock lock(m_mtx);
	return m_LogFolder;
}

void SysCorePlugins::SendFolder(const wxString& folder, PluginSetDirFn LoadedPlugin::*which)
{
	Threading::ScopedLock lock(m_mtx);
	if (folder.IsEmpty())
		return;
	// The buffer is held in a local so that the pointer given to the plug-ins stays valid for the
	// whole loop.
	const wxScopedCharBuffer utf8 = folder.utf8_str();
	for (s32 id = 0; id < PluginId_Count; ++id)
		if (LoadedPlugin* record = Record(id))
			(record->*which)(utf8.data());
}

void SysCorePlugins::SendSettingsFolder()
{
	Threading::ScopedLock lock(m_mtx);
	SendFolder(m_SettingsFolder, &LoadedPlugin::SetSettingsDir);
}

void SysCorePlugins::SendLogFolder()
{
	Threading::ScopedLock lock(m_mtx);
	SendFolder(m_LogFolder, &LoadedPlugin::SetLogDir);
}

namespace
{
// Null until a manager is installed or first asked for.
SysCorePlugins* s_corePlugins = nullptr;
}

SysCorePlugins& GetCorePlugins()
{
	if (s_corePlugins == nullptr)
	{
		// Built only if no manager was installed before the first call, and destroyed at process
		// exit. Its constructor must not call GetCorePlugins, as that would re-enter the
		// initialization of this static.
		static SysCorePlugins plugins;
		s_corePlugins = &plugins;
	}
	return *s_corePlugins;
}

void SetCorePlugins(SysCorePlugins* plugins)
{
	// The caller keeps ownership and must keep the object alive while it is installed. Passing
	// null makes the next GetCorePlugins return to the built-in manager.
	s_corePlugins = plugins;
}
