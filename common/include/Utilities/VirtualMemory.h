#pragma once

// Reserved ranges of host address space.
//
// Guest memories and recompiled code live in ranges that are reserved once (no access, nothing backing
// them) at a preferred address and committed later: all at once (HostMemoryReserve::Commit), or block
// by block when code first touches them (BaseVmReserveListener, which hears page faults through the
// dispatch of PageFaultSource.h). On this host a reservation is a PROT_NONE private mapping, a commit
// an mprotect, and a decommit drops the contents (MADV_DONTNEED) before taking the access away again,
// so that recommitted pages read zero.

#include "Utilities/PageFaultSource.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/Types.h"

#include <wx/string.h>

static constexpr uptr HostPageSize = 4096;
static constexpr uptr HostPageShift = 12;

// Access given to committed pages.
struct PageAccessMode
{
	bool m_read = false;
	bool m_write = false;
	bool m_exec = false;

	constexpr PageAccessMode() = default;
	constexpr PageAccessMode(bool read, bool write, bool exec) : m_read(read), m_write(write), m_exec(exec) {}

	static constexpr PageAccessMode NoAccess() { return {false, false, false}; }
	static constexpr PageAccessMode ReadOnly() { return {true, false, false}; }
	static constexpr PageAccessMode ReadWrite() { return {true, true, false}; }
	static constexpr PageAccessMode ReadExec() { return {true, false, true}; }
	static constexpr PageAccessMode ReadWriteExec() { return {true, true, true}; }

	constexpr bool CanRead() const { return m_read; }
	constexpr bool CanWrite() const { return m_write; }
	constexpr bool CanExecute() const { return m_exec; }
	constexpr bool IsNone() const { return !m_read && !m_write && !m_exec; }

	constexpr PageAccessMode WithoutWrite() const { return {m_read, false, m_exec}; }

	// "Read", "Write", "Exec" for the bits that are set, "Only" after a short result; "NoAccess" for none.
	wxString ToText() const;

	// The host protection bits (PROT_*). Execute without read gives no access.
	int ToHostProtection() const;

	constexpr bool operator==(const PageAccessMode&) const = default;
};

// Called with the byte count that could not be committed, before the commit is tried once more.
// The host application installs a response that shrinks the recompilers' code caches.
using tvOutOfMemoryHookFn = void (*)(uptr bytes);
extern tvOutOfMemoryHookFn tvOutOfMemoryHook;

// The developer-log switch: developer diagnostics are written to DevConsole only while it is on.
extern bool DevelLogEnabled;

namespace HostSys
{
// The system calls under this layer. Tests replace them to inject failures; each keeps the
// convention of the call it stands for (MAP_FAILED or -1 with errno set).
struct MmapCalls
{
	void* (*map)(void* addr, size_t len, int prot, int flags);
	int (*unmap)(void* addr, size_t len);
	int (*protect)(void* addr, size_t len, int prot);
	int (*advise)(void* addr, size_t len, int advice);
};

const MmapCalls& DefaultMmapCalls();
const MmapCalls& GetMmapCalls();
// Installs a set of calls and returns the previous one.
MmapCalls SetMmapCalls(const MmapCalls& calls);

// Reserves (no access) exactly at base, or anywhere when base is null; null on failure.
void* MmapReserve(void* base, size_t size);
// Reserves the lowest free range that ends at or below upper_bound; null when there is none.
void* MmapReserveBelow(size_t size, u64 upper_bound);
void MmapRelease(void* base, size_t size);
void MmapDecommit(void* base, size_t size);

// Memory seen at more than one host address: the pages of one shared memory object, mapped over ranges
// the caller reserved. What is written through one view is read through every other, and each view has
// its own protection, so one can be write-protected while another stays writable.
// Creates a zero-filled object of size bytes; -1 (errno set) when the host refuses.
int SharedMemoryCreate(const char* name, size_t size);
void SharedMemoryClose(int object);
// Maps the object read-write over a reserved range (the range's old pages go); false on failure.
bool MmapSharedView(void* base, size_t size, int object);
// Puts a no-access reserve back over a view.
void MmapUnshareView(void* base, size_t size);
} // namespace HostSys

// Commits a reserved range with the mode's protection. On a lack of memory the out-of-memory hook
// (when set) runs once and the commit is tried once more.
bool MmapCommit(void* base, size_t size, const PageAccessMode& mode);

// Changes the protection of a committed range. A failure is logged; the caller carries on.
void HostPageProtect(void* base, size_t size, const PageAccessMode& mode);

// Zero-fills a buffer whose start is 16-byte aligned and whose size is a multiple of 16.
void memzero_aligned16(size_t size, void* buffer);

// A named range of host address space, reserved at a preferred address and committed as a whole.
class HostMemoryReserve
{
public:
	HostMemoryReserve(const wxString& name, size_t default_size = 0);
	virtual ~HostMemoryReserve();

	HostMemoryReserve(const HostMemoryReserve&) = delete;
	HostMemoryReserve& operator=(const HostMemoryReserve&) = delete;

	// Reserves size bytes (0: the default size) at base, or elsewhere when that range is taken.
	// A range never ends above upper_bound (0: no bound). Returns the base, or null.
	virtual void* Reserve(size_t size = 0, uptr base = 0, uptr upper_bound = 0);
	virtual void* ReserveDefault(uptr base = 0, uptr upper_bound = 0);
	virtual void Reset();
	virtual void Release();
	virtual bool Resize(size_t new_size);
	virtual bool Commit();
	virtual void LockWrites();
	virtual void UnlockWrites();
	virtual void ProtectCommitted(const PageAccessMode& mode);

	wxString GetName() const { return m_name; }
	void* GetPtr() const { return m_baseptr; }
	u8* GetPtrEnd() const { return static_cast<u8*>(m_baseptr) + m_pages_reserved * HostPageSize; }
	size_t GetReserveSizeInBytes() const { return m_pages_reserved * HostPageSize; }
	size_t GetReserveSizeInPages() const { return m_pages_reserved; }
	size_t GetCommittedPageCount() const { return m_pages_committed; }
	size_t GetCommittedBytes() const { return m_pages_committed * HostPageSize; }
	size_t GetDefaultSize() const { return m_defsize; }
	const PageAccessMode& GetProtectionMode() const { return m_prot_mode; }
	bool IsOk() const { return m_baseptr != nullptr; }
	bool AllowsWrites() const { return m_allow_writes; }

	u8& operator[](uptr idx) { return static_cast<u8*>(m_baseptr)[idx]; }
	const u8& operator[](uptr idx) const { return static_cast<const u8*>(m_baseptr)[idx]; }

protected:
	wxString m_name;
	size_t m_defsize;
	void* m_baseptr = nullptr;
	uptr m_pages_reserved = 0;
	uptr m_pages_committed = 0;
	PageAccessMode m_prot_mode;
	bool m_allow_writes = true;
};

// A reserve that commits on page faults inside its range, in blocks of a fixed number of pages.
class BaseVmReserveListener : public HostMemoryReserve
{
public:
	BaseVmReserveListener(const wxString& name, size_t default_size = 0);

	// Sets the block size (rounded up to whole pages); returns it in bytes.
	virtual size_t ChangeBlockSize(size_t bytes);

	uptr GetBlockSizeInPages() const { return m_blocksize; }
	size_t GetBlockSizeInBytes() const { return m_blocksize * HostPageSize; }

	virtual void OnPageFaultEvent(const PageFaultRecord& info, bool& handled);

protected:
	// Commits whatever the fault at this page index of the range needs.
	virtual void CommitForFault(uptr page_index) = 0;
	// Told of every block that a commit made accessible, in address order.
	virtual void BlockCommitted(uptr block_address) = 0;
	// Commits count blocks from the given page index (clipped at the end of the range);
	// throws Exception::OutOfMemory when the host refuses.
	virtual void CommitChunks(uptr first_page, uptr block_count);

	EventListenerBinding m_pagefault_listener;
	uptr m_blocksize = 4096;
};

// A reserve that remembers which of its blocks are committed, one bit per block.
class BlockCommitReserve : public BaseVmReserveListener
{
public:
	BlockCommitReserve(const wxString& name, size_t default_size = 0);

	void* Reserve(size_t size = 0, uptr base = 0, uptr upper_bound = 0) override;
	void Reset() override;
	bool Resize(size_t new_size) override;
	void ProtectCommitted(const PageAccessMode& mode) override;
	size_t ChangeBlockSize(size_t bytes) override;

	uptr GetBlockCount() const { return m_blocks; }
	bool IsBlockCommitted(uptr block) const;
	const u8* GetBlockBits() const { return m_blockbits.GetPtr(); }
	size_t GetBlockBitsLength() const { return m_blockbits.GetSize(); }

protected:
	void CommitForFault(uptr page_index) override;
	void BlockCommitted(uptr block_address) override;

	// Reallocates the bits for the current block count; keeps the bits of blocks that still exist.
	void AllocBlockBits(bool keep);

	uptr m_blocks = 0;
	ScopedAlignedAlloc<u8, 16> m_blockbits;
};
