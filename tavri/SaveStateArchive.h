#pragma once

// Savestate files: zip archives with a stored version entry, the machine's internal structures, one entry per
// memory image and one per plug-in with state.
//
// Saving is split so that the machine stops only while its state is copied into memory: "VM_Download" freezes
// everything into one buffer, "VM_ZipToDisk" opens "<file>.tmp" and writes the version entry, and a compression
// thread writes the rest in the background, then moves the temporary file onto the final name. A save that fails
// anywhere leaves the final file as it was. Loading ("VM_UnzipFromDisk") reads and checks every entry it needs before
// the machine is touched, and puts the machine back as it was when applying the state fails.

#include "SaveState.h"

#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <wx/string.h>

// --------------------------------------------------------------------------------------------------------------------
//  What the savestate code needs of the host application and the machine's threads
// --------------------------------------------------------------------------------------------------------------------
// The application installs its own (core thread scopes, the executor, the GUI thread's menus and pending-save
// count); the default one runs events inline on the calling thread and has no menus.
class SaveStateHost
{
public:
	virtual ~SaveStateHost() = default;

	// The machine holds a state worth saving (something was booted).
	virtual bool HasActiveMachine();
	// Stops the core thread: closed (plug-ins closed) for a download, paused (plug-ins open) for a load.
	virtual void StopMachine(bool close);
	// Lets the core thread run again after StopMachine.
	virtual void ResumeMachine();
	// A load failed part way and the machine could not be put back: it must be reset before it runs again.
	virtual void MachineNeedsReset();

	// The Load/Save state menu items (on the GUI thread).
	virtual void SaveStateMenusEnable(bool enable);
	// Every menu item that acts on the machine, the state items included, disabled (on the GUI thread).
	virtual void MenusDisableVmActions();
	// The application's count of saves still being written: while above 0 it does not exit.
	virtual void RegisterPendingSave();
	virtual void UnregisterPendingSave();
	virtual int PendingSaves() const;

	// Runs the work on the executor thread, after the events already queued; an exception it throws is the
	// executor's to report.
	virtual void PostEvent(const wxString& name, std::function<void()> work);

	// The folder of the slot files, and BackupSavestate as the running machine and as the application's settings
	// have it.
	virtual wxString SavestatesFolder() const;
	virtual bool MachineBackupSavestate() const;
	virtual bool AppBackupSavestate() const;
	// The main window's load-backup menu item: false when none is registered.
	virtual bool HasLoadBackupMenuItem() const;
	virtual void SetLoadBackupMenuItem(bool enabled, const wxString& label);

protected:
	std::atomic<int> m_pendingSaves{0};
};

SaveStateHost& GetSaveStateHost();
// Installs the host's own (null puts the default one back); the caller keeps ownership.
void SetSaveStateHost(SaveStateHost* host);

// --------------------------------------------------------------------------------------------------------------------
//  Archive entries
// --------------------------------------------------------------------------------------------------------------------
inline constexpr const wchar_t* SavestateVersionEntryName = L"Tavri Savestate Version.id";
inline constexpr const wchar_t* SavestateInternalEntryName = L"Tavri Internal Structures.dat";

// One entry to write: its name and its bytes inside the table's buffer.
struct ArchiveEntry
{
	ArchiveEntry(const wxString& entryName, u32 at, u32 bytes) : name(entryName), offset(at), size(bytes) {}
	wxString name;
	u32 offset = 0;
	u32 size = 0;
	virtual ~ArchiveEntry() = default;
};

// The entries of one save in the order written, and the buffer holding all their bytes.
class ArchiveEntryTable
{
public:
	ArchiveEntryTable() : m_buffer(L"Zippable Savestate") {}

	void Add(const wxString& name, u32 offset, u32 size) { m_entries.emplace_back(name, offset, size); }
	const std::vector<ArchiveEntry>& Entries() const { return m_entries; }
	SafeArray<u8>& Buffer() { return m_buffer; }
	std::span<const u8> Bytes(const ArchiveEntry& entry) const { return {m_buffer.GetPtr(entry.offset), entry.size}; }

	// Set at the very end of a download: a table of a download that failed part way is never written.
	void MarkComplete() { m_complete = true; }
	bool IsComplete() const { return m_complete; }

private:
	std::vector<ArchiveEntry> m_entries;
	SafeArray<u8> m_buffer;
	bool m_complete = false;
};

class SavestateEntryBase
{
public:
	virtual ~SavestateEntryBase() = default;
	virtual wxString GetFilename() const = 0;
	// Takes the entry's bytes as read from the archive.
	virtual void FreezeIn(std::span<const u8> data) const = 0;
	// Appends the entry's bytes to a saving stream.
	virtual void FreezeOut(StateStream& state) const = 0;
	virtual bool IsRequired() const = 0;
};

class MemoryImageEntry : public SavestateEntryBase
{
public:
	void FreezeIn(std::span<const u8> data) const override;
	void FreezeOut(StateStream& state) const override;
	bool IsRequired() const override { return true; }
	virtual u8* GetDataPtr() const = 0;
	virtual u32 GetDataSize() const = 0;
};

class PluginStateEntry : public SavestateEntryBase
{
public:
	explicit PluginStateEntry(s32 id) : m_id(id) {}
	wxString GetFilename() const override;
	void FreezeIn(std::span<const u8> data) const override;
	void FreezeOut(StateStream& state) const override;
	bool IsRequired() const override { return false; }
	s32 GetPluginId() const { return m_id; }

private:
	s32 m_id;
};

// The nine memory images in archive order, then the plug-in types 0 to 6.
inline constexpr int SavestateEntryCount = 16;
std::span<const SavestateEntryBase* const> SavestateEntryTable();

// --------------------------------------------------------------------------------------------------------------------
//  Saving and loading
// --------------------------------------------------------------------------------------------------------------------
// The process-wide lock of savestate files: a compression thread holds it for its whole life, a load for its whole
// run, so a load never reads a file still being written.
Threading::Mutex& StateCompressMutex();

// "VM_Download": the machine stopped (closed), its state copied into the table; the menus enabled again and the
// machine let to resume whatever happens.
void SaveStateDownload(ArchiveEntryTable& table);
// "VM_ZipToDisk": "<file>.tmp" opened, the version entry written, the compression thread started with the table.
// A table whose download failed is refused: the slot file stays as it was.
void SaveStateZipToDisk(std::shared_ptr<ArchiveEntryTable> table, const wxString& filename);
// "VM_UnzipFromDisk".
void SaveStateUnzipFromDisk(const wxString& filename);
// Accepts only this host's version; anything else throws SaveStateLoadError naming the file.
void StateCheckVersion(u32 version, const wxString& filename);

// The menus and the executor events of a save and of a load.
void SaveStateToFile(const wxString& filename);
void LoadStateFromFile(const wxString& filename);

// Waits until every compression thread started so far has ended (tests, the application's exit).
void SaveStateWaitForCompression();
// Cancels every compression thread still running and waits at most timeoutMs for them; the temporary files of
// those still running then (the slot files stay whole: a temporary file is renamed over its slot file last).
std::vector<wxString> SaveStateCancelCompression(int timeoutMs);
