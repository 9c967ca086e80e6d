// The "host:" device: guest paths mapped onto a folder of the host, the host files behind the guest's
// descriptors, and the folder itself, which follows the ELF chosen for booting.

#include "IOP/IopHle.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
	if (position > INT32_MAX)
		return hleErrIo;
	return static_cast<s32>(position);
}

s32 HostFile::Read(void* buffer, u32 size)
{
	size = std::min<u32>(size, INT32_MAX);
	u32 done = 0;
	while (done < size)
	{
		const ssize_t n = ::read(m_fd, static_cast<u8*>(buffer) + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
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
	if (std::strncmp(text, usrLocal, sizeof(usrLocal) - 1) == 0)
		path = hleHostRoot + (text + sizeof(usrLocal) - 1);
	else if (text[0] == '/' || text[0] == '\\' ||
			 (((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':'))
		path = text; // an absolute host path
	else
		path = hleHostRoot + text;
	if (path.size() >= hleHostPathMax)
		path.clear();
	return path;
}

s32 hostFileOpen(const char* guestPath, u32 flags, std::unique_ptr<HostFile>& file)
{
	file.reset();
	const std::string path = hleHostPath(guestPath);
	if (path.empty())
	{
		Console.Warning("HLE Host: the host path of %s is longer than %u bytes", guestPath,
						static_cast<u32>(hleHostPathMax - 1));
		return hleErrIo;
	}

	// Host files are always binary; files the guest creates get the usual permissions of a user's file.
	int mode;
	switch (flags & 3)
	{
		case 2: mode = O_WRONLY; break;
		case 3: mode = O_RDWR; break;
		default: mode = O_RDONLY; break;
	}
	if (flags & 0x100)
		mode |= O_APPEND;
	if (flags & 0x200)
		mode |= O_CREAT;
	if (flags & 0x400)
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
		else if (!(file = std::unique_ptr<HostFile>(new (std::nothrow) HostFile(fd))))
			result = hleErrNoMemory;
		if (result < 0)
			::close(fd);
	}
	Console.WriteLine("HLE Host: open %s (flags 0x%x): %s", path.c_str(), flags, result < 0 ? "failed" : "opened");
	return result;
}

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
