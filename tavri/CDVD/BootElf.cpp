#include "CDVD/BootElf.h"

#include "CDVD/Cdvd.h"
#include "CDVD/CdvdSource.h"
#include "CDVD/IsoFileSystem.h"
#include "EE/R5900.h"
#include "Elf.h"
#include "System/CpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Threading.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <memory>
#include <optional>

wxString BootElfPath;
wxString DiscSerial;
u32 GameCrc = 0;

Threading::RecursiveMutex& cdvdElfInfoLock()
{
	static Threading::RecursiveMutex lock;
	return lock;
}

ElfInfo cdvdCopyElfInfo()
{
	Threading::ScopedLock lock(cdvdElfInfoLock());
	// Clone: a deep copy even where wxString shares its buffer between copies.
	return ElfInfo{BootElfPath.Clone(), DiscSerial.Clone(), GameCrc};
}

namespace
{

// SYSTEM.CNF;1 of the current disc, read through the ISO 9660 reader.
class DiscSystemCnf final : public SystemCnfSource
{
public:
	void Open() override { m_stream.emplace(IsoFileStream::Open(m_source, L"SYSTEM.CNF;1")); }
	s64 GetSize() override { return m_stream ? m_stream->Length() : 0; }
	bool ReadLine(wxString& line) override
	{
		if (!m_stream || m_stream->IsEof())
			return false;
		const std::string text = m_stream->ReadLine();
		line = fromUTF8(text.data(), text.size());
		return true;
	}

private:
	CdvdSectorSource m_source;
	std::optional<IsoFileStream> m_stream;
};

// The engine decides: the interpreter stops the run with the error, which the core thread reports.
void HandToEe(const Exception::BaseException& ex)
{
	if (eeActiveProvider && eeActiveProvider->rethrowException)
		eeActiveProvider->rethrowException(ex);
	else
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
}

// The file part of a boot path: after the last backslash, else the last slash, else the last colon.
wxString FilePart(const wxString& path)
{
	wxString part = path.AfterLast(L'\\');
	if (part.IsEmpty())
		part = path.AfterLast(L'/');
	if (part.IsEmpty())
		part = path.AfterLast(L':');
	return part;
}

std::unique_ptr<ElfImage> LoadElf(const wxString& path)
{
	if (path.StartsWith(L"host"))
	{
		// A missing host ELF is a missing boot file, as one missing on the disc is.
		const wxString hostPath = path.AfterFirst(L':');
		if (!wxFileName::FileExists(hostPath))
			throw Exception::FileNotFound(hostPath);
		return std::make_unique<ElfImage>(hostPath, s64(wxFileName::GetSize(hostPath).GetValue()));
	}

	// Disc files have version 1; a boot path without the suffix, or with another one, means that file.
	const wxString discPath = path.BeforeFirst(L';') + L";1";
	if (discPath != path)
		Console.WriteLine(ConsoleColor::Blue, L"(LoadELF) Non-conforming version suffix detected and replaced.");
	CdvdSectorSource source;
	IsoFileStream stream = IsoFileStream::Open(source, discPath);
	return std::make_unique<ElfImage>(discPath, stream.Length(),
									  [&stream](u8* dest, s64 count) { return stream.Read(dest, count); });
}
} // namespace

wxString cdvdSerialFromPath(const wxString& path)
{
	const wxString part = FilePart(path);
	if (!part.Matches(L"????_???.??*"))
		return wxEmptyString;
	return part.Mid(0, 4) + L"-" + part.Mid(5, 3) + part.Mid(9, 2);
}

void cdvdResetElfInfo()
{
	Threading::ScopedLock lock(cdvdElfInfoLock());
	BootElfPath.clear();
	DiscSerial.clear();
	GameCrc = 0;
	eeElfEntryPoint = 0xFFFFFFFF;
}

int GetElfName(wxString& path)
{
	DiscSystemCnf cnf;
	return ReadSystemCnfBootPath(cnf, path);
}

void cdvdReloadElfInfo(const wxString& elfOverride)
{
	try
	{
		wxString path = elfOverride;
		if (path.IsEmpty())
		{
			const int kind = GetElfName(path);
			if (kind == 0)
				return;
			if (kind == 1)
			{
				Exception::RuntimeError psx;
				psx.SetDiagMsg(L"PSX game discs are not supported by Tavri.");
				psx.SetUserMsg(wxGetTranslation(L"!Notice:PsxDisc"));
				HandToEe(psx);
			}
		}

		Threading::ScopedLock lock(cdvdElfInfoLock());
		if (path == BootElfPath)
			return;
		BootElfPath = path;
		if (const wxString serial = cdvdSerialFromPath(path); !serial.IsEmpty())
			DiscSerial = serial;

		const std::unique_ptr<ElfImage> elf = LoadElf(path);
		GameCrc = elf->ComputeCrc();
		eeElfEntryPoint = elf->GetHeader().e_entry;
		Console.WriteLine(ConsoleColor::BoldBlue, L"ELF (%ls) Game CRC = 0x%08X, EntryPoint = 0x%08X", path.wc_str(),
						  GameCrc, eeElfEntryPoint);
	}
	catch (const Exception::FileNotFound& ex)
	{
		HandToEe(ex);
	}
}

void TV_CALLBACK CdvdHostNewDisk()
{
	if (!cdvdElfInfoLock().TryAcquire())
		return;
	try
	{
		cdvdResetDiskTypeCache();
		cdvd.discType = u8(cdvdGetDiskType());
		cdvdReloadElfInfo(wxEmptyString);
	}
	catch (const Exception::BaseException& ex)
	{
		// This may run on a plug-in's thread: nothing may leave through the plug-in's frames.
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (const std::exception& ex)
	{
		Console.Error("(CdvdNewDisk) %s", ex.what());
	}
	cdvdElfInfoLock().Release();
}
