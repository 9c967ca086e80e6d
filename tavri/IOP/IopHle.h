#pragma once

// High-level emulation of a few IOP firmware services, recognised at the guests' linked import stubs.
//
// An IRX module imports a library through a table in IOP memory: the marker word 0x41e00000, two more
// words, the library name in 8 bytes (at marker + 12), then one stub per imported function: J to the
// function, then ADDIU zero, zero, n with n the export's index. Both IOP engines look at the delay slot
// of every J: when it is such an ADDIU and the host has a handler for (library, n), the handler
// performs the call instead of the firmware.
//
// The host performs the kernel's formatted text output (sysmem 14) and, for the "host:" device, the I/O
// manager's open, close, read, write and lseek (ioman 4-8). "host:" names a folder of the host: the
// folder of the ELF chosen for booting, so that a program booted from a file reads and writes beside it.
// Everything read from guest memory (strings, field widths, buffers) is bounded: a guest cannot make the
// host read or write outside IOP memory or outside the host's own buffers.

#include "Utilities/Types.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Performs a firmware call from the guest's argument registers; nonzero when it did (it has then set
// pc to ra and, where the call has a result, r2), 0 to let the firmware's own code run.
using IrxHleHandler = s32 (*)();

// The 8-byte library name of the import table that holds the stub whose second word is at address,
// or null when no table marker is found within reach.
const char* irxImportLibraryName(u32 address);

// The host's handler of export index of library (compared over 8 bytes), or null.
IrxHleHandler irxHleHandler(const char* library, u32 index);

// sysmem 14: Kprintf(format, ...).
s32 hleKprintf();
// ioman 4-8: open(path, flags), close(fd), read(fd, buffer, count), write(fd, buffer, count),
// lseek(fd, offset, whence).
s32 hleIomanOpen();
s32 hleIomanClose();
s32 hleIomanRead();
s32 hleIomanWrite();
s32 hleIomanLseek();

// The guest's error results (negated errno values of the console's C library).
enum : s32
{
	hleErrNoEntry = -2,
	hleErrIo = -5,
	hleErrNoMemory = -12,
	hleErrAccess = -13,
	hleErrIsDirectory = -21,
	hleErrTooManyFiles = -24,
};

// An open file of the host. Destroying it closes the file.
class HostFile
{
public:
	// path and flags: what it was opened as (the host path and the guest's open flags), for savestates.
	HostFile(int fd, std::string path = {}, u32 flags = 0) : m_fd(fd), m_path(std::move(path)), m_flags(flags) {}
	~HostFile();
	HostFile(const HostFile&) = delete;
	HostFile& operator=(const HostFile&) = delete;

	// whence 0 from the start, 1 from the current position, 2 from the end; the new position, or an
	// error (-5 for any other whence, and for a position past what the guest's 32 bits hold).
	s32 Seek(s32 offset, s32 whence);
	// The bytes read (fewer only at the end of the file), or an error.
	s32 Read(void* buffer, u32 size);
	// The bytes written, or an error.
	s32 Write(const void* buffer, u32 size);

	// The guest's error code of the host's errno value.
	static s32 ErrorCode(int error);

	const std::string& Path() const { return m_path; }
	u32 Flags() const { return m_flags; }
	// The current position (0 when the host cannot tell).
	u32 Position() const;

private:
	int m_fd;
	std::string m_path;
	u32 m_flags;
};

// Opens the file that a "host:" path names (the text after the device's ":" is mapped onto the host),
// with the guest's open flags; 0 and the file, or an error code and null. Every host path opened is
// logged with its result.
s32 hostFileOpen(const char* guestPath, u32 flags, std::unique_ptr<HostFile>& file);

// The host path of a "host:" path (the text after the first ":"); empty when it does not fit the
// 1024-byte path buffer.
std::string hleHostPath(const char* guestPath);

struct HleFileEntry
{
	s32 type = 0; // 0 free, 1 an open host file
	std::unique_ptr<HostFile> file;
};

// The guest's descriptor of entry i is hleFirstFd + i.
inline constexpr u32 hleFirstFd = 0x100;
inline constexpr u32 hleFileSlots = 256;
extern std::array<HleFileEntry, hleFileSlots> hleFileTable;
extern u32 hleOpenFileCount;

// Closes every open entry (an IOP reset).
void hleFileTableReset();

// The open entries as a savestate keeps them: a count, then for each its slot, open flags, position and host path
// (u32 slot, u32 flags, u32 position, u32 path bytes, the path).
std::vector<u8> hleSaveFileTable();
// Closes every entry and opens the saved ones again at their positions, never creating nor truncating a file: one
// that cannot be opened again is logged and its descriptor left closed. A damaged record is refused
// (Exception::BadStream) before any entry is touched.
void hleLoadFileTable(std::span<const u8> saved);

// The folder "host:" paths are resolved against, at most 1000 bytes, ending in a separator; empty
// until an ELF is chosen for booting (the program's working directory then).
extern std::string hleHostRoot;
inline constexpr size_t hleHostRootMax = 1000;
inline constexpr size_t hleHostPathMax = 1024; // bytes of a host path, its terminator included

// The folder of the ELF that is going to boot becomes the "host:" root (the working directory plus
// "/host/" when the path names no folder). path is 8-bit (UTF-8).
void hleHostSetRootFromElfPath(const char* path);
