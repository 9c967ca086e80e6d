/*
 * Saves the machine's state to a zip archive and loads it back. A save is two posted events: the
 * first stops the machine and copies its state into a table in memory, the second opens a
 * temporary archive and passes it with the table to a compression thread, which renames the
 * finished file to its final name. A load reads and checks the whole archive before it stops the
 * machine, then overwrites the machine entry by entry and puts an earlier copy back if that fails.
 * The compression thread and a load hold the same mutex, so they exclude each other. Stopping,
 * resuming, menus and event posting go through a replaceable host.
 */
#include "SaveStateArchive.h"

#include "Config.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviderPack.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

// --------------------------------------------------------------------------------------------------------------------
//  The default host: no GUI, events run at once on the calling thread
// --------------------------------------------------------------------------------------------------------------------
bool SaveStateHost::HasActiveMachine()
{
	// The EE memory pointer stands for the whole machine. The image entries below read through it,
	// so a download must not go on while it is null.
	return eeMemory != nullptr;
}
void SaveStateHost::StopMachine(bool) {}
void SaveStateHost::ResumeMachine() {}
void SaveStateHost::MachineNeedsReset()
{
	Console.Error("The virtual machine must be reset: a savestate could not be loaded and the machine could not be "
				  "put back as it was.");
}
void SaveStateHost::SaveStateMenusEnable(bool) {}
void SaveStateHost::MenusDisableVmActions() {}
void SaveStateHost::RegisterPendingSave()
{
	// Raised by the thread that starts a save and lowered by the compression thread as its last
	// act, so the count is touched from more than one thread.
	++m_pendingSaves;
}
void SaveStateHost::UnregisterPendingSave()
{
	--m_pendingSaves;
}
int SaveStateHost::PendingSaves() const
{
	return m_pendingSaves.load();
}

void SaveStateHost::PostEvent(const wxString& name, std::function<void()> work)
{
	// What an executor does with a failed event: report it and go on with the next one.
	try
	{
		work();
	}
	catch (const Exception::BaseException& ex)
	{
		Console.Error(L"(%ls) %ls", name.wc_str(), ex.GetDiagnosticMessage().wc_str());
	}
}

wxString SaveStateHost::SavestatesFolder() const
{
	return L"sstates";
}
bool SaveStateHost::MachineBackupSavestate() const
{
	return EmuConfig.BackupSavestate;
}
bool SaveStateHost::AppBackupSavestate() const
{
	return EmuConfig.BackupSavestate;
}
bool SaveStateHost::HasLoadBackupMenuItem() const
{
	return false;
}
void SaveStateHost::SetLoadBackupMenuItem(bool, const wxString&) {}

namespace
{
SaveStateHost defaultHost;
std::atomic<SaveStateHost*> installedHost{nullptr};
} // namespace

// Falls back to the default host while none is installed, so callers get a usable reference at any
// time.
SaveStateHost& GetSaveStateHost()
{
	SaveStateHost* host = installedHost.load();
	return host ? *host : defaultHost;
}

// The host is not owned here; null brings the default host back. Install one while no save is
// pending: a save is counted up and down on whichever host is installed at each moment, so a swap
// in between would split the pair.
void SetSaveStateHost(SaveStateHost* host)
{
	installedHost.store(host);
}

// --------------------------------------------------------------------------------------------------------------------
//  Entries
// --------------------------------------------------------------------------------------------------------------------
void MemoryImageEntry::FreezeOut(StateStream& state) const
{
	state.Freeze(GetDataPtr(), GetDataSize());
}

// Tolerates an image of the wrong length. With 0x800 bytes for a 0x1000-byte image, the first
// 0x800 bytes are replaced and the other 0x800 keep what the machine held before; bytes beyond the
// expected size are ignored.
void MemoryImageEntry::FreezeIn(std::span<const u8> data) const
{
	const u32 expected = GetDataSize();
	if (expected > data.size())
		Console.WriteLine(ConsoleColor::Yellow, L" '%ls' is incomplete (expected 0x%x bytes, loading only 0x%x bytes)",
						  GetFilename().wc_str(), expected, unsigned(data.size()));
	std::memcpy(GetDataPtr(), data.data(), std::min<size_t>(expected, data.size()));
}

wxString PluginStateEntry::GetFilename() const
{
	return wxString::Format(L"Plugin %s.dat", PluginInfoOf(m_id).shortname);
}

// A plug-in with no state adds nothing to the stream. Its table entry then has size 0, and the
// compression thread leaves it out of the archive.
void PluginStateEntry::FreezeOut(StateStream& state) const
{
	const s32 size = GetCorePlugins().StateSize(m_id);
	if (size <= 0)
		return;
	// PrepBlock may grow the buffer and so move it, which is why the block pointer is fetched
	// after it. The position advances only once the plug-in has filled the block.
	state.PrepBlock(size);
	GetCorePlugins().SaveToBlock(m_id, state.GetBlockPtr());
	state.CommitBlock(size);
}

void PluginStateEntry::FreezeIn(std::span<const u8> data) const
{
	GetCorePlugins().LoadFromBlock(m_id, data);
}

namespace
{
// A memory image whose size is fixed at compile time. The address comes from a function called on
// each use, because these objects are built at program start, when the memory they describe need
// not exist yet.
template <u32 Size>
class ImageEntry final : public MemoryImageEntry
{
public:
	ImageEntry(const wchar_t* name, u8* (*where)(), bool resetsCaches = false)
		: m_name(name), m_where(where), m_resetsCaches(resetsCaches)
	{
	}
	wxString GetFilename() const override { return m_name; }
	u8* GetDataPtr() const override { return m_where(); }
	u32 GetDataSize() const override { return Size; }
	void FreezeIn(std::span<const u8> data) const override
	{
		// No compiled code may outlive the memory it was compiled from.
		if (m_resetsCaches)
			ResetExecutionCaches();
		MemoryImageEntry::FreezeIn(data);
	}

private:
	const wchar_t* m_name;
	u8* (*m_where)();
	bool m_resetsCaches;
};

// The one image that asks for a cache reset. It is also first in the table, so the reset comes
// before any image of a load is copied in.
const ImageEntry<SaveStateImageSizes::EeMain> eeMemoryEntry(
	L"eeMemory.bin", [] { return eeMemory->Main; }, true);
const ImageEntry<SaveStateImageSizes::IopMain> iopMemoryEntry(L"iopMemory.bin", [] { return iopMemory->Main; });
const ImageEntry<SaveStateImageSizes::EeHwRegs> eeHwRegsEntry(L"eeHwRegs.bin", [] { return &eeHwRegs[0]; });
const ImageEntry<SaveStateImageSizes::IopHwRegs> iopHwRegsEntry(L"iopHwRegs.bin", [] { return &iopHwRegs[0]; });
const ImageEntry<SaveStateImageSizes::Scratchpad> scratchpadEntry(L"Scratchpad.bin", [] { return eeMemory->Scratch; });
const ImageEntry<SaveStateImageSizes::Vu0Data> vu0MemoryEntry(L"vu0Memory.bin", [] { return vuRegs[0].dataMem; });
const ImageEntry<SaveStateImageSizes::Vu1Data> vu1MemoryEntry(L"vu1Memory.bin", [] { return vuRegs[1].dataMem; });
const ImageEntry<SaveStateImageSizes::Vu0Micro> vu0MicroEntry(L"vu0MicroMem.bin", [] { return vuRegs[0].microMem; });
const ImageEntry<SaveStateImageSizes::Vu1Micro> vu1MicroEntry(L"vu1MicroMem.bin", [] { return vuRegs[1].microMem; });
const PluginStateEntry pluginEntries[PluginId_Count] = {PluginStateEntry(0), PluginStateEntry(1), PluginStateEntry(2),
														PluginStateEntry(3), PluginStateEntry(4), PluginStateEntry(5),
														PluginStateEntry(6)};

// The position in this table decides the order in which entries are written to an archive and
// applied on a load. The archive is searched by name, so the order of entries inside a file does
// not matter.
const SavestateEntryBase* const entryTable[SavestateEntryCount] = {
	&eeMemoryEntry,    &iopMemoryEntry,   &eeHwRegsEntry,    &iopHwRegsEntry,   &scratchpadEntry,  &vu0MemoryEntry,
	&vu1MemoryEntry,   &vu0MicroEntry,    &vu1MicroEntry,    &pluginEntries[0], &pluginEntries[1], &pluginEntries[2],
	&pluginEntries[3], &pluginEntries[4], &pluginEntries[5], &pluginEntries[6]};
} // namespace

std::span<const SavestateEntryBase* const> SavestateEntryTable()
{
	return entryTable;
}

// Held by a compression thread from its start to its end and by a load for its whole run. As a
// function-local static it is created on first use, whichever thread comes first.
Threading::Mutex& StateCompressMutex()
{
	static Threading::Mutex mutex;
	return mutex;
}

// --------------------------------------------------------------------------------------------------------------------
//  Download
// --------------------------------------------------------------------------------------------------------------------
void SaveStateDownload(ArchiveEntryTable& table)
{
	SaveStateHost& host = GetSaveStateHost();
	host.StopMachine(true);
	// Whatever happens below, the menus come back and the machine may run on.
	struct Restart
	{
		SaveStateHost& host;
		~Restart()
		{
			host.SaveStateMenusEnable(true);
			host.ResumeMachine();
		}
	} restart{host};

	if (!host.HasActiveMachine())
		throw Exception::RuntimeError()
			.SetDiagMsg(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
			.SetUserMsg(wxGetTranslation(L"There is no active virtual machine state to download or save."));

	StateSaver saver(table.Buffer());
	// Entries are noted as positions, not pointers, because the buffer can be reallocated while
	// the saver appends to it. The BIOS block and the sections share one entry, and the loader
	// must read them back in this same order.
	const int start = saver.GetCurrentPos();
	saver.FreezeBios();
	saver.FreezeAllSections();
	table.Add(SavestateInternalEntryName, start, saver.GetCurrentPos() - start);
	for (const SavestateEntryBase* entry : SavestateEntryTable())
	{
		const int pos = saver.GetCurrentPos();
		entry->FreezeOut(saver);
		table.Add(entry->GetFilename(), pos, saver.GetCurrentPos() - pos);
	}
	table.MarkComplete();
}

// --------------------------------------------------------------------------------------------------------------------
//  The compression thread
// --------------------------------------------------------------------------------------------------------------------
namespace
{
constexpr size_t ZipPieceSize = 409600;

// Compresses one save in the background. It takes over an open archive that already holds the
// version entry, owns both streams and shares the table, which keeps the copied state alive until
// the thread drops it.
class StateZipThread final : public Threading::tvThread
{
public:
	StateZipThread(std::unique_ptr<wxZipOutputStream> zip, std::unique_ptr<wxFFileOutputStream> file,
				   std::shared_ptr<ArchiveEntryTable> table, const wxString& filename)
		: m_zip(std::move(zip)), m_file(std::move(file)), m_table(std::move(table)), m_filename(filename)
	{
	}

protected:
	void OnThreadBegin() override
	{
		tvThread::OnThreadBegin();
		StateCompressMutex().AcquireWithoutYield();
		// Remembers that the mutex was really taken, so that OnThreadEnd does not release a lock
		// this thread never got.
		m_locked = true;
	}

	void OnThreadEnd() override
	{
		// Without the streams first: a cancelled thread still closes the temporary file before the lock goes.
		m_zip.reset();
		m_file.reset();
		m_table.reset();
		if (m_locked)
		{
			m_locked = false;
			StateCompressMutex().Release();
		}
		tvThread::OnThreadEnd();
		// Comes last, so that whoever waits for the count to reach zero finds the file closed and
		// the mutex free.
		GetSaveStateHost().UnregisterPendingSave();
	}

	void RunThreadBody() override
	{
		try
		{
			Compress();
		}
		catch (const Exception::BaseException& ex)
		{
			Console.Error(L"(gzipThread) %ls", ex.GetDiagnosticMessage().wc_str());
			// Logged here and then passed on, so that the thread's base class still sees the
			// failure.
			throw;
		}
	}

private:
	// Writes the table's non-empty entries into the temporary archive, closes it and renames it.
	// The destination name is not touched before the rename, so a failure earlier leaves an older
	// save of that name as it was.
	void Compress()
	{
		wxLogNull quiet;
		Sleep(3);
		const auto began = std::chrono::steady_clock::now();
		// The total is the divisor of the percentage below. It cannot be zero there, since the
		// division is reached only with a non-empty entry.
		u64 total = 0, written = 0;
		for (const ArchiveEntry& entry : m_table->Entries())
			total += entry.size;
		int reported = 0;
		for (const ArchiveEntry& entry : m_table->Entries())
		{
			if (entry.size == 0)
				continue;
			// The zip stream takes ownership of the entry, so it is not deleted here.
			auto* zipEntry = new wxZipEntry(entry.name, wxDateTime::Now());
			if (!m_zip->PutNextEntry(zipEntry))
				throw Exception::BadStream(TempName()).SetDiagMsg(L"Cannot add an entry to the archive.");
			const std::span<const u8> bytes = m_table->Bytes(entry);
			for (size_t done = 0; done < bytes.size();)
			{
				// The last piece of an entry may be shorter. The 32 MB of EE RAM make 82 pieces,
				// each followed by an error check and a short pause.
				const size_t piece = std::min(ZipPieceSize, bytes.size() - done);
				m_zip->Write(bytes.data() + done, piece);
				if (m_zip->GetLastError() != wxSTREAM_NO_ERROR)
					throw Exception::BadStream(TempName()).SetDiagMsg(L"Cannot write the archive.");
				done += piece;
				written += piece;
				// A quarter at a time: a full state takes a few seconds.
				const int percent = int(written * 100 / total);
				// Reports when a multiple of 25 is crossed, not when it is hit. Going from 24 to
				// 26 gives 0 against 1 and prints 26%; 49 still gives 1 and stays silent; 51 gives
				// 2 and prints again.
				if (percent / 25 > reported / 25)
				{
					reported = percent;
					DevConsole.WriteLine(L"(gzipThread) Compressing savestate... %d%%", percent);
				}
				Sleep(2);
			}
			m_zip->CloseEntry();
		}
		// Closing the zip writes its central directory into the file, so the file is closed
		// second. Both streams are then destroyed before the rename, because Windows does not
		// rename a file that is still open this way.
		const bool closed = m_zip->Close() && m_file->Close();
		m_zip.reset();
		m_file.reset();
		if (!closed)
			throw Exception::BadStream(TempName()).SetDiagMsg(L"Cannot complete the archive.");

		if (!wxRenameFile(TempName(), m_filename, true))
			throw Exception::BadStream(m_filename)
				.SetDiagMsg(L"Failed to move or copy the temporary archive to the destination filename.")
				.SetUserMsg(wxGetTranslation(L"The savestate was not properly saved. The temporary file was created "
											 L"successfully but could not be moved to its final resting place."));
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
		DevConsole.WriteLine(L"(gzipThread) %u KB compressed in %.2f s", unsigned(total / 1024), seconds);
		Console.WriteLine("(gzipThread) Data saved to disk without error.");
	}

public:
	wxString TempName() const { return m_filename + L".tmp"; }

private:
	std::unique_ptr<wxZipOutputStream> m_zip;
	std::unique_ptr<wxFFileOutputStream> m_file;
	std::shared_ptr<ArchiveEntryTable> m_table;
	wxString m_filename;
	bool m_locked = false;
};

// The compression threads started and not yet reaped.
std::mutex zipThreadsLock;
// Owns the thread objects. zipThreadsLock guards the list itself, not the work of the threads in
// it.
std::vector<std::unique_ptr<StateZipThread>> zipThreads;

void ReapFinishedZipThreads()
{
	std::lock_guard<std::mutex> lock(zipThreadsLock);
	std::erase_if(zipThreads, [](const std::unique_ptr<StateZipThread>& t) { return !t->IsRunning(); });
}
} // namespace

// Waits for the threads that are in the list at the time of the call; one added later is not
// waited for. The lock is let go before the polling, so that other threads can still reach the
// list.
void SaveStateWaitForCompression()
{
	std::vector<StateZipThread*> running;
	{
		std::lock_guard<std::mutex> lock(zipThreadsLock);
		for (const auto& thread : zipThreads)
			running.push_back(thread.get());
	}
	for (StateZipThread* thread : running)
		while (thread->IsRunning())
			Threading::Sleep(1);
	ReapFinishedZipThreads();
}

// Asks each running compression thread to stop and returns the temporary file names of those that
// did not stop in time. An empty result means that all of them ended.
std::vector<wxString> SaveStateCancelCompression(int timeoutMs)
{
	std::vector<StateZipThread*> running;
	{
		std::lock_guard<std::mutex> lock(zipThreadsLock);
		for (const auto& thread : zipThreads)
			if (thread->IsRunning())
				running.push_back(thread.get());
	}
	// One deadline covers all threads. With 1000 ms, a first thread that takes 700 leaves 300 for
	// the second; once the time is used up, the rest are cancelled with a wait of 0, never a
	// negative one.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	std::vector<wxString> leftover;
	for (StateZipThread* thread : running)
	{
		const auto left =
			std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (!thread->Cancel(wxTimeSpan::Milliseconds(std::max<long long>(0, left.count()))))
			leftover.push_back(thread->TempName());
	}
	if (leftover.empty())
		ReapFinishedZipThreads();
	return leftover;
}

// Opens the temporary archive, writes the version entry and starts the compression thread, then
// returns without waiting for it. An incomplete table is reported and dropped before any file is
// created.
void SaveStateZipToDisk(std::shared_ptr<ArchiveEntryTable> table, const wxString& filename)
{
	if (!table->IsComplete())
	{
		Console.Error(L"(SaveState) The machine's state could not be copied: '%ls' was not written.",
					  filename.wc_str());
		return;
	}
	const wxString temp = filename + L".tmp";
	wxLogNull quiet;
	auto file = std::make_unique<wxFFileOutputStream>(temp);
	if (!file->IsOk())
		throw Exception::CannotCreateStream(temp);
	Threading::Sleep(4);
	if (Threading::tvThread* self = Threading::CurrentThreadObject())
		self->TestCancel();

	// The zip stream refers to the file stream object on the heap. Moving the two unique_ptrs into
	// the thread later does not move that object, so the reference stays valid.
	auto zip = std::make_unique<wxZipOutputStream>(*file);
	// The version goes in first, so the loader can refuse a state of another layout as soon as it
	// starts listing the archive. It is stored as four uncompressed bytes.
	auto* version = new wxZipEntry(SavestateVersionEntryName, wxDateTime::Now());
	version->SetMethod(wxZIP_METHOD_STORE);
	zip->PutNextEntry(version);
	const u32 word = g_SaveVersion;
	zip->Write(&word, sizeof(word));
	zip->CloseEntry();

	// Counted here, before the thread exists: an exit asked for meanwhile waits for this save.
	GetSaveStateHost().RegisterPendingSave();
	// Reaps before the new thread joins the list, so that this sweep cannot meet a thread that has
	// not been started.
	ReapFinishedZipThreads();
	auto thread = std::make_unique<StateZipThread>(std::move(zip), std::move(file), std::move(table), filename);
	// The list takes ownership below, so a plain pointer is kept for the start.
	StateZipThread* started = thread.get();
	{
		std::lock_guard<std::mutex> lock(zipThreadsLock);
		zipThreads.push_back(std::move(thread));
	}
	try
	{
		started->Start();
	}
	catch (...)
	{
		// A thread that did not start never reaches OnThreadEnd, so the count is taken back here.
		// Otherwise an exit would wait for a save that never ends.
		GetSaveStateHost().UnregisterPendingSave();
		throw;
	}
}

// --------------------------------------------------------------------------------------------------------------------
//  Loading
// --------------------------------------------------------------------------------------------------------------------
void StateCheckVersion(u32 version, const wxString& filename)
{
	if (version > g_SaveVersion)
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(wxString::Format(
				L"Savestate uses an unknown (future?!) savestate version.\n(Tavri ver=%x, state ver=%x)", g_SaveVersion,
				version))
			.SetUserMsg(wxGetTranslation(L"Cannot load this savestate. The state is an unsupported version, likely "
										 L"created by a newer edition of Tavri."));
	if ((version >> 16) != (g_SaveVersion >> 16))
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(wxString::Format(
				L"Savestate uses an unsupported or unknown savestate version.\n(Tavri ver=%x, state ver=%x)",
				g_SaveVersion, version))
			.SetUserMsg(wxGetTranslation(L"Cannot load this savestate.  The state is from an incompatible edition of "
										 L"Tavri that is either newer than this version, or is no longer supported."));
}

namespace
{
// An entry's whole content; a short read or a CRC error is a damaged archive.
std::vector<u8> ReadEntry(wxZipInputStream& zip, wxZipEntry& entry, const wxString& filename)
{
	if (!zip.OpenEntry(entry))
		throw Exception::SaveStateLoadError(filename).SetDiagMsg(
			wxString::Format(L"Savestate entry '%ls' cannot be opened.", entry.GetName().wc_str()));
	std::vector<u8> data;
	const wxFileOffset size = entry.GetSize();
	// The size in the archive is a hint and may be unknown or wrong, so memory is reserved only
	// for a plausible one. The real limit of 64 MB is enforced in the loop, on the bytes actually
	// unpacked.
	if (size > 0 && size < 0x4000000)
		data.reserve(size_t(size));
	u8 chunk[0x10000];
	for (;;)
	{
		zip.Read(chunk, sizeof(chunk));
		const size_t got = zip.LastRead();
		data.insert(data.end(), chunk, chunk + got);
		if (data.size() > 0x4000000)
			throw Exception::SaveStateLoadError(filename).SetDiagMsg(
				wxString::Format(L"Savestate entry '%ls' is larger than any state.", entry.GetName().wc_str()));
		// The last bytes can arrive together with the end-of-file mark, so the chunk is appended
		// before the error is looked at. A read that yields nothing without reaching the end
		// counts as damage, which also keeps the loop from spinning forever.
		if (zip.GetLastError() == wxSTREAM_EOF)
			break;
		if (zip.GetLastError() != wxSTREAM_NO_ERROR || got == 0)
			throw Exception::SaveStateLoadError(filename).SetDiagMsg(wxString::Format(
				L"Savestate entry '%ls' is damaged (a read or checksum error).", entry.GetName().wc_str()));
	}
	zip.CloseEntry();
	return data;
}

struct FoundEntry
{
	wxZipEntry* zip = nullptr;
	std::vector<u8> data;
};

// The names of the zip compression methods other tools write; only stored and deflated entries are read.
const wchar_t* ZipMethodName(int method)
{
	// These names serve the error message alone. Whether an entry can be read is decided by
	// ReadableMethod.
	switch (method)
	{
		case 1: return L"shrink";
		case 2:
		case 3:
		case 4:
		case 5: return L"reduce";
		case 6: return L"implode";
		case 9: return L"deflate64";
		case 10: return L"PKWARE implode";
		case 12: return L"bzip2";
		case 14: return L"LZMA";
		case 18: return L"IBM TERSE";
		case 19: return L"IBM LZ77";
		case 93: return L"Zstandard";
		case 94: return L"MP3";
		case 95: return L"xz";
		case 96: return L"JPEG";
		case 97: return L"WavPack";
		case 98: return L"PPMd";
		case 99: return L"AES encryption";
		default: return L"an unknown method";
	}
}

bool ReadableMethod(int method)
{
	return method == wxZIP_METHOD_STORE || method == wxZIP_METHOD_DEFLATE;
}

// Reads four bytes, lowest first, whatever the byte order of the host: 50 4b 03 04 gives
// 0x04034b50. The caller makes sure that four bytes are there.
u32 Le32(const u8* p)
{
	return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Whether a file that begins as a zip archive ends before its end record does: a savestate cut short while it
// was copied. The end record lies in the last 64 KB and 22 bytes (its comment is at most 65535 bytes long).
bool ZipEndsEarly(const wxString& filename)
{
	wxFFile file(filename, L"rb");
	if (!file.IsOpened())
		return false;
	const wxFileOffset size = file.Length();
	u8 head[4];
	// A file that cannot be opened or does not begin with a local file header is not judged here;
	// the caller's other checks report it.
	if (size < 4 || file.Read(head, 4) != 4 || Le32(head) != 0x04034b50)
		return false;
	const size_t tail = size_t(std::min<wxFileOffset>(size, 22 + 0xFFFF));
	std::vector<u8> bytes(tail);
	if (!file.Seek(size - wxFileOffset(tail)) || file.Read(bytes.data(), tail) != tail)
		return true;
	// Searches backwards from the last place where a 22-byte end record fits. A tail of 100 bytes
	// starts at 78; a tail shorter than 22 skips the loop and counts as cut.
	for (size_t at = tail >= 22 ? tail - 22 + 1 : 0; at-- > 0;)
	{
		if (Le32(&bytes[at]) != 0x06054b50)
			continue;
		const size_t comment = size_t(bytes[at + 20]) | size_t(bytes[at + 21]) << 8;
		// The signature may also turn up by chance in other data. A match whose comment would run
		// past the end of the file is no end record, so the search goes on.
		if (at + 22 + comment > tail)
			continue;
		// The central directory must lie before the end record (a zip64 archive keeps its numbers elsewhere).
		const u32 cdSize = Le32(&bytes[at + 12]), cdOffset = Le32(&bytes[at + 16]);
		if (cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF)
			return false;
		// Turns the position in the tail into one in the file. In a file of 1000000 bytes the tail
		// is 65557, so a record at 65535 lies at 999978. A directory that would reach beyond that
		// point shows that bytes are missing before the record.
		const u64 record = u64(size) - tail + at;
		return u64(cdOffset) + cdSize > record;
	}
	return true;
}
} // namespace

// Works in three stages: list the archive and check version, methods and required entries; unpack
// everything into memory; then stop the machine and overwrite it. Errors in the first two stages
// leave the machine untouched and running.
void SaveStateUnzipFromDisk(const wxString& filename)
{
	Threading::ScopedLock lock(StateCompressMutex());
	// The toolkit's own complaints would pop up on the GUI; the exceptions below say it for the user.
	wxLogNull quiet;

	wxFFileInputStream file(filename);
	if (!file.IsOk())
		throw Exception::CannotCreateStream(filename).SetDiagMsg(L"Cannot open file for reading.");
	if (ZipEndsEarly(filename))
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(L"Savestate file is truncated: it ends before the end of its archive.")
			.SetUserMsg(wxGetTranslation(L"This savestate cannot be loaded because the file is truncated: it ends "
										 L"before its archive does.  It may have been cut short while it was copied "
										 L"or downloaded."));
	wxZipInputStream zip(file);
	const auto notAnArchive = [&]
	{
		return Exception::SaveStateLoadError(filename)
			.SetDiagMsg(L"Savestate file is not a valid gzip archive.")
			.SetUserMsg(wxGetTranslation(L"This savestate cannot be loaded because it is not a valid gzip archive.  It "
										 L"may have been created by an older unsupported version of Tavri, or it may "
										 L"be corrupted."));
	};
	if (!zip.IsOk())
		throw notAnArchive();

	// The archive's entries, kept so that they can be opened again in table order.
	std::vector<std::unique_ptr<wxZipEntry>> kept;
	bool versionFound = false;
	wxZipEntry* internal = nullptr;
	FoundEntry found[SavestateEntryCount];
	const auto table = SavestateEntryTable();
	wxString firstEntry;
	bool anyEntry = false;
	// An entry of the savestate that is compressed with a method the loader does not read is refused by its
	// name before anything is read, so that a repacked state is not taken for a damaged one.
	const auto checkMethod = [&](const wxZipEntry& entry)
	{
		const int method = entry.GetMethod();
		if (ReadableMethod(method))
			return;
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(wxString::Format(L"Savestate entry '%ls' is compressed with %ls (zip method %d), which "
										 L"cannot be read.",
										 entry.GetName().wc_str(), ZipMethodName(method), method))
			.SetUserMsg(wxGetTranslation(L"This savestate cannot be loaded because its entries are compressed with "
										 L"a method Tavri does not read.  Repack it with deflate or without "
										 L"compression."));
	};
	for (;;)
	{
		// Tested on each round, while giving up still costs nothing because the machine has not
		// been touched.
		if (Threading::tvThread* self = Threading::CurrentThreadObject())
			self->TestCancel();
		std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
		if (!entry)
		{
			// Reached at the end of the archive with nothing recognised. If a version entry alone
			// was found, the loop just ends and the check below names the internal entry as
			// missing.
			if (kept.empty() && !versionFound)
			{
				if (!anyEntry)
					throw notAnArchive();
				// An archive, but none of its entries is where a savestate keeps its own (a state repacked
				// inside a folder, or another archive altogether).
				throw Exception::SaveStateLoadError(filename)
					.SetDiagMsg(wxString::Format(L"Savestate file holds none of the savestate's entries at its top "
												 L"level (its first entry is '%ls').",
												 firstEntry.wc_str()))
					.SetUserMsg(wxGetTranslation(L"This archive is not a Tavri savestate: the entries of a savestate "
												 L"are not at its top level.  See the logfile for details."));
			}
			break;
		}
		const wxString name = entry->GetName();
		if (!anyEntry)
		{
			anyEntry = true;
			firstEntry = name;
		}
		if (name.CmpNoCase(SavestateVersionEntryName) == 0)
		{
			versionFound = true;
			checkMethod(*entry);
			const std::vector<u8> data = ReadEntry(zip, *entry, filename);
			u32 version = 0;
			if (data.size() < sizeof(version))
				throw Exception::SaveStateLoadError(filename).SetDiagMsg(L"Savestate version entry is too short.");
			std::memcpy(&version, data.data(), sizeof(version));
			// Checked at once, so a state of another layout is refused before any later entry is
			// looked at.
			StateCheckVersion(version, filename);
			DevConsole.WriteLine(ConsoleColor::Green, L" ... found '%ls'", SavestateVersionEntryName);
			continue;
		}
		if (name.CmpNoCase(SavestateInternalEntryName) == 0)
			internal = entry.get();
		else
		{
			int index = -1;
			for (int i = 0; i < SavestateEntryCount; ++i)
				if (name.CmpNoCase(table[i]->GetFilename()) == 0)
				{
					index = i;
					break;
				}
			if (index < 0)
				continue;
			found[index].zip = entry.get();
		}
		checkMethod(*entry);
		DevConsole.WriteLine(ConsoleColor::Green, L" ... found '%ls'", name.wc_str());
		kept.push_back(std::move(entry));
	}

	if (!versionFound || !internal)
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(wxString::Format(L"Savestate file does not contain '%ls'",
										 versionFound ? SavestateInternalEntryName : SavestateVersionEntryName))
			.SetUserMsg(wxGetTranslation(L"This file is not a valid Tavri savestate.  See the logfile for details."));

	// Counts instead of throwing at the first one, so that the log lists each missing entry.
	// Absent entries that are not required are skipped and leave their part of the machine
	// unchanged.
	int missing = 0;
	for (int i = 0; i < SavestateEntryCount; ++i)
		if (!found[i].zip && table[i]->IsRequired())
		{
			Console.WriteLine(ConsoleColor::Red, L" ... not found '%ls'!", table[i]->GetFilename().wc_str());
			++missing;
		}
	if (missing)
		throw Exception::SaveStateLoadError(filename)
			.SetDiagMsg(L"Savestate cannot be loaded: some required components were not found or are incomplete.")
			.SetUserMsg(wxGetTranslation(L"This savestate cannot be loaded due to missing critical components.  See "
										 L"the log file for details."));

	// Everything is read and checked before the machine is touched: a damaged entry costs nothing.
	for (FoundEntry& entry : found)
		if (entry.zip)
			entry.data = ReadEntry(zip, *entry.zip, filename);
	SafeArray<u8> internalBuffer(L"StateBuffer_UnzipFromDisk");
	{
		const std::vector<u8> data = ReadEntry(zip, *internal, filename);
		// ReadEntry allows at most 64 MB, so the size fits an int.
		internalBuffer.ExactAlloc(int(data.size()));
		if (!data.empty())
			std::memcpy(internalBuffer.GetPtr(), data.data(), data.size());
	}

	SaveStateHost& host = GetSaveStateHost();
	// From here on the machine is being changed, so each way out has to resume it or ask for a
	// reset.
	host.StopMachine(false);
	ResetExecutionCaches();

	// The machine as it is now, to put back when the state turns out damaged half way through. A machine that
	// cannot be copied (a plug-in refusing to save) is loaded without that safety net.
	SafeArray<u8> before(L"StateBuffer_BeforeLoad");
	bool canRollBack = true;
	try
	{
		StateSaver saver(before);
		saver.FreezeAll();
	}
	catch (const Exception::BaseException& ex)
	{
		canRollBack = false;
		// Frees the partial copy, which could not be restored from anyway.
		before.Dispose();
		Console.Warning(L"(SaveState) The machine could not be copied before the load: %ls",
						ex.GetDiagnosticMessage().wc_str());
	}
	try
	{
		// Memory images and plug-in blocks go in first, in table order, and the internal block
		// last. The two reads from the internal block mirror the order in which SaveStateDownload
		// wrote them.
		for (int i = 0; i < SavestateEntryCount; ++i)
			if (found[i].zip)
				table[i]->FreezeIn(found[i].data);
		StateLoader loader(internalBuffer);
		loader.FreezeBios();
		loader.FreezeAllSections();
	}
	catch (Exception::BaseException& ex)
	{
		bool restored = false;
		try
		{
			// Throwing here leads into the same handler as a failed restore, so both cases are
			// logged and end in a request for a reset.
			if (!canRollBack)
				throw Exception::RuntimeError().SetDiagMsg(L"No copy of the machine was taken before the load.");
			StateLoader restore(before);
			restore.FreezeAll();
			restored = true;
		}
		catch (const Exception::BaseException& again)
		{
			Console.Error(L"(SaveState) The machine could not be put back: %ls", again.GetDiagnosticMessage().wc_str());
		}
		if (restored)
		{
			host.ResumeMachine();
			Console.Warning(L"(SaveState) The savestate was not loaded; the machine is as it was before.");
		}
		else
			host.MachineNeedsReset();
		// Errors raised by the state stream carry no file name, so it is added here. The exception
		// is caught by non-const reference, and the bare throw passes on that same object with the
		// name in it.
		if (auto* stream = dynamic_cast<Exception::BadStream*>(&ex); stream && stream->m_stream_path.IsEmpty())
			stream->AssignName(filename);
		throw;
	}
	host.ResumeMachine();
}

// --------------------------------------------------------------------------------------------------------------------
//  The events
// --------------------------------------------------------------------------------------------------------------------
void SaveStateToFile(const wxString& filename)
{
	SaveStateHost& host = GetSaveStateHost();
	host.SaveStateMenusEnable(false);
	auto table = std::make_shared<ArchiveEntryTable>();
	host.PostEvent(L"VM_Download", [table] { SaveStateDownload(*table); });
	host.PostEvent(L"VM_ZipToDisk", [table, filename] { SaveStateZipToDisk(table, filename); });
}

void LoadStateFromFile(const wxString& filename)
{
	SaveStateHost& host = GetSaveStateHost();
	host.MenusDisableVmActions();
	host.PostEvent(L"VM_UnzipFromDisk", [filename] { SaveStateUnzipFromDisk(filename); });
}
