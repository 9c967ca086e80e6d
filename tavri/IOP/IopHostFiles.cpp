// The "host:" device: guest paths mapped onto a folder of the host, the host files behind the guest's
// descriptors, and the folder itself, which follows the ELF chosen for booting.

#include "IOP/IopHle.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include "Utilities/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A used slot has a nonzero type, holds its file and is counted in hleOpenFileCount. The three
// must change together, because hleSaveFileTable writes the count ahead of the entries and
// hleLoadFileTable relies on it to find where the record ends.
std::array<HleFileEntry, hleFileSlots> hleFileTable;
u32 hleOpenFileCount = 0;
std::string hleHostRoot;

// ---- HostFile --------------------------------------------------------------------------------------

HostFile::~HostFile()
{
	if (m_fd >= 0)
		::close(m_fd);
}

s32 HostFile::ErrorCode(int error)
{
	// Several host errors share one guest code, and one without a case of its own reaches the
	// guest as -5.
	switch (error)
	{
		case ENOENT:
		case ENOTDIR: return hleErrNoEntry;
		case EACCES:
		case EPERM:
		case EROFS: return hleErrAccess;
		case EISDIR: return hleErrIsDirectory;
		case ENOMEM: return hleErrNoMemory;
		case EMFILE:
		case ENFILE: return hleErrTooManyFiles;
		default: return hleErrIo;
	}
}

s32 HostFile::Seek(s32 offset, s32 whence)
{
	int how;
	switch (whence)
	{
		case 0: how = SEEK_SET; break;
		case 1: how = SEEK_CUR; break;
		case 2: how = SEEK_END; break;
		default: return hleErrIo;
	}
	const off_t position = ::lseek(m_fd, offset, how);
	if (position < 0)
		return ErrorCode(errno);
	// Negative results are error codes, so 0x7fffffff is the highest position the s32 can report.
	if (position > INT32_MAX)
		return hleErrIo;
	return static_cast<s32>(position);
}

u32 HostFile::Position() const
{
	const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
	// The same limit as in Seek, so a saved position can be handed back to Seek as an s32.
	return position < 0 || position > INT32_MAX ? 0 : static_cast<u32>(position);
}

s32 HostFile::Read(void* buffer, u32 size)
{
	// Keeps the byte count within the positive range of the s32 result, whose negative values are
	// errors.
	size = std::min<u32>(size, INT32_MAX);
	u32 done = 0;
	// One host read may deliver less than asked, so the loop goes on: 100 of 300 bytes, then the
	// other 200 at buffer + 100.
	while (done < size)
	{
		const ssize_t n = ::read(m_fd, static_cast<u8*>(buffer) + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		// Bytes already delivered have moved the file position, so they are reported instead of
		// the error; the error code is returned only when nothing was read.
		if (n < 0)
			return done ? static_cast<s32>(done) : ErrorCode(errno);
		if (n == 0)
			break;
		done += static_cast<u32>(n);
	}
	return static_cast<s32>(done);
}

s32 HostFile::Write(const void* buffer, u32 size)
{
	size = std::min<u32>(size, INT32_MAX);
	u32 done = 0;
	while (done < size)
	{
		const ssize_t n = ::write(m_fd, static_cast<const u8*>(buffer) + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		// A write that accepts nothing counts as an I/O error, since retrying it could loop
		// forever.
		if (n <= 0)
			return done ? static_cast<s32>(done) : ErrorCode(n < 0 ? errno : EIO);
		done += static_cast<u32>(n);
	}
	return static_cast<s32>(done);
}

// ---- Paths and opening -----------------------------------------------------------------------------

std::string hleHostPath(const char* guestPath)
{
	const char* colon = std::strchr(guestPath, ':');
	const char* text = colon ? colon + 1 : guestPath;
	static constexpr char usrLocal[] = "/usr/local/";
	std::string path;
	// Must be tested before the absolute paths, as it also starts with a slash:
	// "host:/usr/local/data/a.bin" becomes the root plus "data/a.bin".
	if (std::strncmp(text, usrLocal, sizeof(usrLocal) - 1) == 0)
		path = hleHostRoot + (text + sizeof(usrLocal) - 1);
	else if (text[0] == '/' || text[0] == '\\' ||
			 (((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':'))
		path = text; // an absolute host path
	else
		path = hleHostRoot + text;
	// size() leaves out the terminator, so 1023 bytes is the longest path that passes. The empty
	// string is the failure signal hostFileOpen checks for.
	if (path.size() >= hleHostPathMax)
		path.clear();
	return path;
}

namespace
{
// A host path as it stays valid whatever the current folder later is.
std::string AbsolutePath(const std::string& path)
{
	// The root can be relative, for example when the ELF was named by a relative path, so a
	// savestate needs the full form. With the error_code overload a failure does not throw, and
	// the path is then kept as given.
	std::error_code error;
	const std::filesystem::path absolute = std::filesystem::absolute(path, error);
	return error ? path : absolute.string();
}

// Opens a host path with the guest's open flags (openFlags: the ones to open with; flags: the ones the guest
// gave, which the file keeps).
s32 OpenHostPath(const std::string& path, u32 flags, u32 openFlags, std::unique_ptr<HostFile>& file);
} // namespace

s32 hostFileOpen(const char* guestPath, u32 flags, std::unique_ptr<HostFile>& file)
{
	// Clears the caller's pointer first, so every failure below leaves it null.
	file.reset();
	const std::string path = hleHostPath(guestPath);
	if (path.empty())
	{
		Console.Warning("HLE Host: the host path of %s is longer than %u bytes", guestPath,
						static_cast<u32>(hleHostPathMax - 1));
		return hleErrIo;
	}
	return OpenHostPath(path, flags, flags, file);
}

namespace
{
s32 OpenHostPath(const std::string& path, u32 flags, u32 openFlags, std::unique_ptr<HostFile>& file)
{
	// Host files are always binary; files the guest creates get the usual permissions of a user's file.
	int mode;
	// The guest's access bits are 1 for reading, 2 for writing and 3 for both, unlike the host's
	// numbering, so they are translated. Flags 0x602 become O_WRONLY, O_CREAT and O_TRUNC.
	switch (openFlags & 3)
	{
		case 2: mode = O_WRONLY; break;
		case 3: mode = O_RDWR; break;
		default: mode = O_RDONLY; break;
	}
	if (openFlags & 0x100)
		mode |= O_APPEND;
	if (openFlags & 0x200)
		mode |= O_CREAT;
	if (openFlags & 0x400)
		mode |= O_TRUNC;

	s32 result = 0;
	const int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0644);
	if (fd < 0)
		result = HostFile::ErrorCode(errno);
	else
	{
		// The host opens a folder for reading; the guest's open of one fails as the console's does.
		struct stat info;
		if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
			result = hleErrIsDirectory;
		else if (!(file = std::unique_ptr<HostFile>(new (std::nothrow) HostFile(fd, AbsolutePath(path), flags))))
			result = hleErrNoMemory;
		// No HostFile owns the descriptor on these failures, so it is closed here; after success
		// the HostFile's destructor does it.
		if (result < 0)
			::close(fd);
	}
	Console.WriteLine("HLE Host: open %s (flags 0x%x): %s", path.c_str(), flags, result < 0 ? "failed" : "opened");
	return result;
}
} // namespace

// ---- The file table and the root -------------------------------------------------------------------

void hleFileTableReset()
{
	for (HleFileEntry& entry : hleFileTable)
	{
		if (entry.type == 0)
			continue;
		entry.file.reset();
		entry.type = 0;
		--hleOpenFileCount;
	}
}

namespace
{
void AppendWord(std::vector<u8>& out, u32 value)
{
	// Words are stored in the host's byte order, which the memcpy in hleLoadFileTable reads back.
	const u8* bytes = reinterpret_cast<const u8*>(&value);
	out.insert(out.end(), bytes, bytes + 4);
}

constexpr u32 OpenCreate = 0x200;
constexpr u32 OpenTruncate = 0x400;
} // namespace

std::vector<u8> hleSaveFileTable()
{
	std::vector<u8> out;
	AppendWord(out, hleOpenFileCount);
	for (u32 slot = 0; slot < hleFileSlots; ++slot)
	{
		const HleFileEntry& entry = hleFileTable[slot];
		if (entry.type == 0)
			continue;
		// An entry without a file is saved with an empty path, which loading reports and leaves
		// closed.
		const std::string& path = entry.file ? entry.file->Path() : std::string();
		AppendWord(out, slot);
		AppendWord(out, entry.file ? entry.file->Flags() : 0);
		AppendWord(out, entry.file ? entry.file->Position() : 0);
		AppendWord(out, static_cast<u32>(path.size()));
		out.insert(out.end(), path.begin(), path.end());
	}
	return out;
}

void hleLoadFileTable(std::span<const u8> saved)
{
	struct Saved
	{
		u32 slot, flags, position;
		std::string path;
	};
	const auto refuse = [](const wchar_t* what)
	{
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The host files in the savestate are damaged: %ls.", what));
	};
	size_t at = 0;
	const auto word = [&]
	{
		// at never exceeds the size, so this subtraction cannot wrap, whereas adding a damaged
		// length to at might.
		if (saved.size() - at < 4)
			refuse(L"the record ends early");
		u32 value;
		std::memcpy(&value, saved.data() + at, 4);
		at += 4;
		return value;
	};
	const u32 count = word();
	if (count > hleFileSlots)
		refuse(L"more files than descriptors");
	std::vector<Saved> files;
	bool used[hleFileSlots] = {};
	for (u32 i = 0; i < count; ++i)
	{
		Saved file;
		file.slot = word();
		file.flags = word();
		file.position = word();
		const u32 length = word();
		// The range test comes first because it guards the index into used.
		if (file.slot >= hleFileSlots || used[file.slot])
			refuse(L"a descriptor out of range or given twice");
		if (length >= hleHostPathMax || saved.size() - at < length)
			refuse(L"a path that is too long");
		used[file.slot] = true;
		file.path.assign(reinterpret_cast<const char*>(saved.data() + at), length);
		at += length;
		files.push_back(std::move(file));
	}
	// The lengths must add up exactly: one file with a 10-byte path takes 4 + 16 + 10 = 30 bytes.
	if (at != saved.size())
		refuse(L"bytes after the last file");

	hleFileTableReset();
	for (const Saved& saved : files)
	{
		// The guest opened it before; opening it again must not make or empty a file.
		std::unique_ptr<HostFile> file;
		// Saved flags 0x602 open with 0x002, but the file keeps 0x602, so the next savestate
		// records what the guest asked for.
		const s32 error = saved.path.empty()
							  ? hleErrNoEntry
							  : OpenHostPath(saved.path, saved.flags, saved.flags & ~(OpenCreate | OpenTruncate), file);
		// A fresh open already stands at 0, so only other positions need a seek. If that fails,
		// the local pointer closes the file on leaving this pass.
		if (error < 0 || (saved.position && file->Seek(static_cast<s32>(saved.position), 0) < 0))
		{
			Console.Warning("HLE Host: %s of the savestate cannot be opened again; descriptor %u stays closed",
							saved.path.c_str(), hleFirstFd + saved.slot);
			continue;
		}
		// The entry returns to its old slot, so the descriptor number the guest holds still refers
		// to it.
		HleFileEntry& entry = hleFileTable[saved.slot];
		entry.type = 1;
		entry.file = std::move(file);
		++hleOpenFileCount;
	}
}

void hleHostSetRootFromElfPath(const char* path)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine("HLE Host: Will load ELF: %s\n", path);

	const char* const slash = std::strrchr(path, '/');
	const char* const backslash = std::strrchr(path, '\\');
	const char* const separator = std::max(slash, backslash);
	if (!separator)
	{
		Console.WriteLine("HLE Notice: ELF does not have a path.\n");
		char cwd[PATH_MAX];
		std::string root = ::getcwd(cwd, sizeof(cwd)) ? cwd : ".";
		// Avoids a doubled separator: a working directory of "/" gives "/host/".
		if (!root.empty() && (root.back() == '/' || root.back() == '\\'))
			root.pop_back();
		root += "/host/";
		if (root.size() <= hleHostRootMax)
			hleHostRoot = root;
		else
			Console.Warning("HLE Host: the working folder is longer than %u bytes; 'host:' stays at: %s",
							static_cast<u32>(hleHostRootMax), hleHostRoot.c_str());
		return;
	}

	// The separator is kept because hleHostPath appends the guest's text directly. For
	// "/games/demo/main.elf" it is at index 11, so 12 bytes give "/games/demo/".
	const size_t length = static_cast<size_t>(separator - path) + 1;
	if (length > hleHostRootMax)
	{
		Console.Warning("HLE Host: the ELF's folder is longer than %u bytes; 'host:' stays at: %s",
						static_cast<u32>(hleHostRootMax), hleHostRoot.c_str());
		return;
	}
	hleHostRoot.assign(path, length);
	Console.WriteLine("HLE Host: Set 'host:' root path to: %s\n", hleHostRoot.c_str());
}
