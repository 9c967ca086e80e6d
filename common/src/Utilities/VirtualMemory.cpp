/*
 * Reserves ranges of address space without access rights, opens their pages later, in one step or
 * block by block, and hands them back. The HostSys functions wrap the system calls, mostly through
 * one replaceable call table, and the reserve classes keep a named range on top of them. A fault
 * inside a block reserve runs from OnPageFaultEvent through CommitForFault and CommitChunks to
 * BlockCommitted, which marks the block in a bit table. Protection changes, Reset and Resize later
 * find the committed blocks through those bits. Reserve has to succeed before Commit, Resize or a
 * fault can do anything.
 */
#include "Utilities/VirtualMemory.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// MmapCommit calls this with the wanted size when the system is short of memory, then tries once
// more. While it is null there is no second try.
tvOutOfMemoryHookFn tvOutOfMemoryHook = nullptr;
bool DevelLogEnabled = false;

static constexpr u64 _1mb = 1024 * 1024;

// --------------------------------------------------------------------------------------
//  PageAccessMode
// --------------------------------------------------------------------------------------
wxString PageAccessMode::ToText() const
{
	if (IsNone())
		return L"NoAccess";

	wxString text;
	if (m_read)
		text += L"Read";
	if (m_write)
		text += L"Write";
	if (m_exec)
		text += L"Exec";
	// "Read", "Write" and "Exec" have at most 5 letters, and two joined have at least 8, so a
	// single right becomes "ReadOnly" while "ReadWrite" stays as it is.
	if (text.length() <= 5)
		text += L"Only";
	return text;
}

// Read decides first: without it the result is PROT_NONE, even if write or exec is set.
int PageAccessMode::ToHostProtection() const
{
	if (!m_read)
		return PROT_NONE;
	int prot = PROT_READ;
	if (m_write)
		prot |= PROT_WRITE;
	if (m_exec)
		prot |= PROT_EXEC;
	return prot;
}

// --------------------------------------------------------------------------------------
//  System calls
// --------------------------------------------------------------------------------------
namespace
{
// Fits mmap to the call table. Mappings made through it are anonymous, hence descriptor -1 and
// offset 0.
void* SysMap(void* addr, size_t len, int prot, int flags)
{
	return mmap(addr, len, prot, flags, -1, 0);
}

const HostSys::MmapCalls SystemCalls = {&SysMap, &munmap, &mprotect, &madvise};
// The table in force. It starts as a copy, so swapping it through SetMmapCalls leaves the defaults
// intact.
HostSys::MmapCalls ActiveCalls = SystemCalls;

// MAP_NORESERVE sets no swap space aside, so a large reservation costs address space rather than
// memory.
constexpr int ReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

// Fallback placements start here and step in 64 KB units, the granularity other hosts reserve in.
constexpr u64 SearchFloor = 0x00400000;
constexpr u64 SearchAlign = 0x10000;

// align must be a power of two, because the mask clears the low bits. AlignUp(0x412345, 0x10000)
// adds 0xFFFF to get 0x422344 and masks that to 0x420000; an aligned value is returned unchanged.
u64 AlignUp(u64 value, u64 align)
{
	return (value + align - 1) & ~(align - 1);
}

// Half-open: end is the first address past the mapping, as /proc/self/maps prints it.
struct MappedRange
{
	u64 start;
	u64 end;
};

// The process's current mappings, in address order; empty when they cannot be read.
std::vector<MappedRange> ReadMappedRanges()
{
	std::vector<MappedRange> ranges;
	FILE* maps = std::fopen("/proc/self/maps", "r");
	// With an empty list FindGap returns the floor itself, and MmapReserveBelow then feels its way
	// upwards through failed reservations.
	if (!maps)
		return ranges;
	char line[512];
	while (std::fgets(line, sizeof(line), maps))
	{
		unsigned long long start, end;
		if (std::sscanf(line, "%llx-%llx", &start, &end) == 2)
			ranges.push_back({start, end});
		// Lines longer than the buffer (long paths) continue on the next read; skip the rest.
		while (!std::strchr(line, '\n') && std::fgets(line, sizeof(line), maps))
		{
		}
	}
	std::fclose(maps);
	// FindGap stops at the first mapping that leaves room before it, so it depends on ascending
	// starts.
	std::sort(ranges.begin(), ranges.end(),
			  [](const MappedRange& a, const MappedRange& b) { return a.start < b.start; });
	return ranges;
}

// The lowest SearchAlign-aligned address at or above floor where size bytes fit between the mappings.
u64 FindGap(const std::vector<MappedRange>& ranges, u64 floor, u64 size)
{
	// With floor 0x400000, size 0x20000 and mappings 0x400000-0x412000 and 0x430000-0x440000, the
	// first moves the candidate to 0x420000. Only 0x10000 bytes are free there, so the second
	// moves it to 0x440000, which is returned.
	u64 candidate = floor;
	for (const MappedRange& r : ranges)
	{
		if (r.end <= candidate)
			continue;
		if (r.start >= candidate + size)
			break;
		candidate = AlignUp(r.end, SearchAlign);
	}
	// Nothing limits the candidate here; the caller compares it with its own bound.
	return candidate;
}
} // namespace

const HostSys::MmapCalls& HostSys::DefaultMmapCalls()
{
	return SystemCalls;
}

const HostSys::MmapCalls& HostSys::GetMmapCalls()
{
	return ActiveCalls;
}

// Hands back the table it replaces so that the caller can restore it. The table is read at each
// call, so a range mapped through one table is released through whichever is active by then. The
// shared memory object and its views are created by direct system calls instead.
HostSys::MmapCalls HostSys::SetMmapCalls(const MmapCalls& calls)
{
	MmapCalls previous = ActiveCalls;
	ActiveCalls = calls;
	return previous;
}

// A base is a demand, not a hint: the result is exactly base or null, with errno EEXIST when the
// place is taken. The pages have no access rights until they are committed.
void* HostSys::MmapReserve(void* base, size_t size)
{
	if (size == 0)
		return nullptr;
	const int flags = base ? (ReserveFlags | MAP_FIXED_NOREPLACE) : ReserveFlags;
	void* result = ActiveCalls.map(base, size, PROT_NONE, flags);
	if (result == MAP_FAILED)
		return nullptr;
	// A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint only.
	if (base && result != base)
	{
		// The mapping landed elsewhere, so it is undone. errno is set after the unmap, which may
		// change it, and MmapReserveBelow relies on EEXIST to go on searching.
		ActiveCalls.unmap(result, size);
		errno = EEXIST;
		return nullptr;
	}
	return result;
}

void* HostSys::MmapReserveBelow(size_t size, u64 upper_bound)
{
	if (size == 0)
		return nullptr;

	// Unplaced mappings of a 32-bit process come from the top of the address space, so a bounded
	// reservation looks for the lowest gap itself. Another thread may take the gap first; then
	// the search goes on above it.
	u64 floor = SearchFloor;
	for (int attempt = 0; attempt < 64; ++attempt)
	{
		const u64 candidate = FindGap(ReadMappedRanges(), floor, size);
		// The block may end exactly at upper_bound. FindGap gives the lowest fit above the floor,
		// so once this one is too high, going on from a higher floor cannot help.
		if (candidate + size > upper_bound)
			return nullptr;
		void* wanted = reinterpret_cast<void*>(static_cast<uptr>(candidate));
		if (void* result = MmapReserve(wanted, size))
			return result;
		// EEXIST is the one error that another address can cure.
		if (errno != EEXIST)
			return nullptr;
		// One unit above the failed place: after a miss at 0x420000 the search resumes at
		// 0x430000.
		floor = candidate + SearchAlign;
	}
	return nullptr;
}

// Null or zero is accepted, so callers can pass the result of a failed reservation.
void HostSys::MmapRelease(void* base, size_t size)
{
	if (base && size)
		ActiveCalls.unmap(base, size);
}

void HostSys::MmapDecommit(void* base, size_t size)
{
	if (!base || !size)
		return;
	// Drop the contents first: pages committed again must read zero.
	ActiveCalls.advise(base, size, MADV_DONTNEED);
	// The range stays reserved. Without access rights the next touch faults again, which lets a
	// block reserve commit the block anew.
	ActiveCalls.protect(base, size, PROT_NONE);
}

// Returns a descriptor that the caller owns and gives to SharedMemoryClose, or -1 with errno set.
int HostSys::SharedMemoryCreate(const char* name, size_t size)
{
	const int object = memfd_create(name, MFD_CLOEXEC);
	if (object < 0)
		return -1;
	// A new memfd has length 0, and touching a view beyond the object's end raises SIGBUS, so it
	// gets its size before anyone maps it.
	if (ftruncate(object, static_cast<off_t>(size)) != 0)
	{
		// close may overwrite errno, so the cause of the failure is kept across it.
		const int err = errno;
		close(object);
		errno = err;
		return -1;
	}
	return object;
}

void HostSys::SharedMemoryClose(int object)
{
	if (object >= 0)
		close(object);
}

// MAP_FIXED replaces whatever is mapped at base, so the caller must already hold that range. Views
// start at offset 0 of the object, so two views of one object show the same bytes.
bool HostSys::MmapSharedView(void* base, size_t size, int object)
{
	return mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, object, 0) == base;
}

// Puts an inaccessible anonymous mapping over the view in one call. An unmap followed by a new
// reservation would leave a hole that another thread's mapping could take.
void HostSys::MmapUnshareView(void* base, size_t size)
{
	if (base && size)
		ActiveCalls.map(base, size, PROT_NONE, ReserveFlags | MAP_FIXED);
}

// Committing only changes the protection; the kernel supplies zeroed memory on first touch.
bool MmapCommit(void* base, size_t size, const PageAccessMode& mode)
{
	const int prot = mode.ToHostProtection();
	if (ActiveCalls.protect(base, size, prot) == 0)
		return true;

	const int err = errno;
	// Freeing memory may cure these two errors. Others would come back, so the hook is not
	// bothered with them.
	if (err != ENOMEM && err != EAGAIN)
		return false;
	if (!tvOutOfMemoryHook)
		return false;
	tvOutOfMemoryHook(size);
	return ActiveCalls.protect(base, size, prot) == 0;
}

// A failure goes to the console only; the caller gets no sign of it.
void HostPageProtect(void* base, size_t size, const PageAccessMode& mode)
{
	if (ActiveCalls.protect(base, size, mode.ToHostProtection()) == 0)
		return;
	// Saved first, because building the message may change errno.
	const int err = errno;
	const uptr start = reinterpret_cast<uptr>(base);
	Console.Error(L"mprotect failed @ 0x%08X -> 0x%08X  (mode=%ls): %s", static_cast<u32>(start),
				  static_cast<u32>(start + size), mode.ToText().wc_str(), std::strerror(err));
}

// buffer must be 16-byte aligned, or the aligned stores fault. Bytes past the last full 16 are
// left alone: size 200 gives 12 quads, so 192 bytes are cleared, 4 quads singly and 8 in one round
// of the second loop.
void memzero_aligned16(size_t size, void* buffer)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i* dest = static_cast<__m128i*>(buffer);
	size_t quads = size / 16;

	// Brings the count down to a multiple of eight, without which the second loop would step past
	// zero and run on.
	for (size_t lead = quads % 8; lead; --lead, --quads)
		_mm_store_si128(dest++, zero);
	for (; quads; quads -= 8, dest += 8)
	{
		_mm_store_si128(dest + 0, zero);
		_mm_store_si128(dest + 1, zero);
		_mm_store_si128(dest + 2, zero);
		_mm_store_si128(dest + 3, zero);
		_mm_store_si128(dest + 4, zero);
		_mm_store_si128(dest + 5, zero);
		_mm_store_si128(dest + 6, zero);
		_mm_store_si128(dest + 7, zero);
	}
}

// --------------------------------------------------------------------------------------
//  HostMemoryReserve
// --------------------------------------------------------------------------------------
namespace
{
u32 Addr32(const void* p)
{
	return static_cast<u32>(reinterpret_cast<uptr>(p));
}
u32 Addr32(u64 a)
{
	return static_cast<u32>(a);
}

// Rounds down and is meant for the log: 1.5 MB shows as "[1mb]", 512 KB as "[512kb]".
wxString SizeText(u64 bytes)
{
	if (bytes >= _1mb)
		return wxString::Format(L"[%umb]", static_cast<u32>(bytes / _1mb));
	return wxString::Format(L"[%ukb]", static_cast<u32>(bytes / 1024));
}
} // namespace

HostMemoryReserve::HostMemoryReserve(const wxString& name, size_t default_size) : m_name(name), m_defsize(default_size)
{
}

// The range is unmapped here, so pointers into it must not outlive the object.
HostMemoryReserve::~HostMemoryReserve()
{
	Release();
}

void* HostMemoryReserve::ReserveDefault(uptr base, uptr upper_bound)
{
	return Reserve(m_defsize, base, upper_bound);
}

// Takes the range at base if one is given, otherwise or failing that wherever it fits. Zero for
// base or upper_bound means no wish, and a zero size means the default size. A reserve that
// already holds a range returns it, whatever the arguments say.
void* HostMemoryReserve::Reserve(size_t size, uptr base, uptr upper_bound)
{
	if (m_baseptr)
		return m_baseptr;

	if (size == 0)
		size = m_defsize;
	if (size == 0)
		return nullptr;

	// All range arithmetic in 64 bits: base + size wraps in a 32-bit process.
	const u64 pages = (static_cast<u64>(size) + HostPageSize - 1) / HostPageSize;
	// Whole pages: with 4096-byte pages, 5000 bytes become 2 pages or 8192 bytes.
	const u64 bytes = pages * HostPageSize;
	if (bytes > UINTPTR_MAX)
		return nullptr;
	// Set before the mapping is known to succeed. After a failure this count can be nonzero, so
	// m_baseptr is what tells whether a range is held.
	m_pages_reserved = static_cast<uptr>(pages);

	auto reserve_anywhere = [&]() -> void*
	{ return upper_bound ? HostSys::MmapReserveBelow(bytes, upper_bound) : HostSys::MmapReserve(nullptr, bytes); };
	// An end equal to upper_bound still fits; without a bound nothing overruns.
	auto overruns = [&]() { return upper_bound && reinterpret_cast<uptr>(m_baseptr) + bytes > upper_bound; };

	m_baseptr = base ? HostSys::MmapReserve(reinterpret_cast<void*>(base), bytes) : reserve_anywhere();

	if (!m_baseptr || overruns())
	{
		if (DevelLogEnabled)
			DevConsole.Warning(L"%ls: host memory @ 0x%08X -> 0x%08X is unavailable; attempting to map elsewhere...",
							   m_name.wc_str(), Addr32(base), Addr32(static_cast<u64>(base) + size));
		HostSys::MmapRelease(m_baseptr, bytes);
		// With a base, the second try drops it. Without one, the first try was already free to go
		// anywhere, so repeating it would gain nothing.
		m_baseptr = base ? reserve_anywhere() : nullptr;
	}

	// The second placement has to respect the bound too.
	if (m_baseptr && overruns())
	{
		HostSys::MmapRelease(m_baseptr, bytes);
		m_baseptr = nullptr;
	}

	if (!m_baseptr)
		return nullptr;

	if (DevelLogEnabled)
	{
		const u64 start = reinterpret_cast<uptr>(m_baseptr);
		DevConsole.WriteLine(ConsoleColor::Gray, L"%-32ls @ 0x%08X -> 0x%08X %ls", m_name.wc_str(), Addr32(start),
							 Addr32(start + bytes), SizeText(bytes).wc_str());
	}
	return m_baseptr;
}

// Drops the contents but keeps the address range, so a later Commit finds zeroed pages at the same
// place.
void HostMemoryReserve::Reset()
{
	if (!m_pages_committed)
		return;
	ProtectCommitted(PageAccessMode::NoAccess());
	HostSys::MmapDecommit(m_baseptr, m_pages_committed * HostPageSize);
	m_pages_committed = 0;
}

// The null m_baseptr marks the reserve as empty, and makes a second Release harmless and a new
// Reserve possible.
void HostMemoryReserve::Release()
{
	HostSys::MmapRelease(m_baseptr, m_pages_reserved * HostPageSize);
	m_baseptr = nullptr;
	m_pages_committed = 0;
}

// Opens the whole range at once. False means that no range is held or that the system refused; the
// committed count then stays zero.
bool HostMemoryReserve::Commit()
{
	if (!m_pages_reserved || !m_baseptr)
		return false;
	if (m_pages_committed)
		return true;

	if (!MmapCommit(m_baseptr, m_pages_reserved * HostPageSize, m_prot_mode))
		return false;
	m_pages_committed = m_pages_reserved;
	return true;
}

// The flag goes first because OnPageFaultEvent reads it: a fault during the protection change is
// already refused. Blocks not yet committed stay closed as well while the lock holds.
void HostMemoryReserve::LockWrites()
{
	m_allow_writes = false;
	ProtectCommitted(m_prot_mode.WithoutWrite());
}

void HostMemoryReserve::UnlockWrites()
{
	// Set before the protection is raised, so a write that faults in between is served instead of
	// refused.
	m_allow_writes = true;
	ProtectCommitted(m_prot_mode);
}

// Treats the committed pages as one run from the base; BlockCommitReserve replaces this because
// its blocks may be scattered.
void HostMemoryReserve::ProtectCommitted(const PageAccessMode& mode)
{
	if (!m_pages_committed)
		return;
	HostPageProtect(m_baseptr, m_pages_committed * HostPageSize, mode);
}

// Changes the size in place; the base does not move. Growth needs free address space right behind
// the range, and a shrink must not cut committed pages. On false the reserve is as it was.
bool HostMemoryReserve::Resize(size_t new_size)
{
	if (!m_baseptr)
		return false;

	const uptr new_pages = static_cast<uptr>((static_cast<u64>(new_size) + HostPageSize - 1) / HostPageSize);
	u8* const base = static_cast<u8*>(m_baseptr);
	uptr changed_pages;

	if (new_pages > m_pages_reserved)
	{
		changed_pages = new_pages - m_pages_reserved;
		if (DevelLogEnabled)
			DevConsole.WriteLine(L"%-32ls is being expanded by %u pages.", m_name.wc_str(),
								 static_cast<u32>(changed_pages));

		// The growth is a reservation of its own right behind the range; a release of the whole span
		// unmaps both.
		u8* const tail = base + m_pages_reserved * HostPageSize;
		const u64 tail_end = reinterpret_cast<uptr>(tail) + static_cast<u64>(changed_pages) * HostPageSize;
		if (tail_end > UINTPTR_MAX || !HostSys::MmapReserve(tail, changed_pages * HostPageSize))
		{
			Console.Warning(L"%-32ls could not be passively resized due to virtual memory conflict!", m_name.wc_str());
			Console.Indented(1).Warning(L"(attempted to map memory @ %08p -> %08p)", tail,
										reinterpret_cast<void*>(static_cast<uptr>(tail_end)));
			return false;
		}
		m_pages_reserved = new_pages;
	}
	else if (new_pages == m_pages_reserved)
	{
		return true;
	}
	else
	{
		// With 10 pages reserved and 6 committed, a resize to 5 is refused, while one to 6 gives
		// back 4 pages.
		if (m_pages_committed > new_pages)
			return false;
		changed_pages = m_pages_reserved - new_pages;
		if (DevelLogEnabled)
			DevConsole.WriteLine(L"%-32ls is being shrunk by %u pages.", m_name.wc_str(),
								 static_cast<u32>(changed_pages));

		// Give the tail back to the system: left reserved it would outlive Release and block a later growth.
		u8* const tail = base + new_pages * HostPageSize;
		HostSys::MmapRelease(tail, changed_pages * HostPageSize);
		m_pages_reserved = new_pages;
	}

	if (DevelLogEnabled)
	{
		const uptr changed_bytes = changed_pages * HostPageSize;
		DevConsole.WriteLine(ConsoleColor::Gray, L"%-32ls @ %08p -> %08p [%umb]", m_name.wc_str(), m_baseptr,
							 base + changed_bytes, static_cast<u32>(changed_bytes / _1mb));
	}
	return true;
}

// --------------------------------------------------------------------------------------
//  BaseVmReserveListener
// --------------------------------------------------------------------------------------
BaseVmReserveListener::BaseVmReserveListener(const wxString& name, size_t default_size)
	: HostMemoryReserve(name, default_size), m_pagefault_listener(this)
{
}

// Rounds up to whole pages and returns the size in use. With 4096-byte pages, 5000 gives 2 pages
// or 8192 bytes, and 0 gives one page, since m_blocksize is used as a divisor and must not be
// zero.
size_t BaseVmReserveListener::ChangeBlockSize(size_t bytes)
{
	m_blocksize = std::max<uptr>(1, (bytes + HostPageSize - 1) / HostPageSize);
	return m_blocksize * HostPageSize;
}

// Opens the blocks, announces each one through BlockCommitted and then counts the pages. When the
// commit fails it throws before any of that, so bits and count stay true. With 10 pages reserved
// in blocks of 4, the block at page 8 gets just 2 pages.
void BaseVmReserveListener::CommitChunks(uptr first_page, uptr block_count)
{
	// Also keeps the subtraction below from wrapping.
	if (first_page >= m_pages_reserved)
		return;
	// The last block of a range may be cut short by the end of the reservation.
	const uptr pages = std::min<u64>(static_cast<u64>(block_count) * m_blocksize, m_pages_reserved - first_page);
	u8* const start = static_cast<u8*>(m_baseptr) + first_page * HostPageSize;

	if (!MmapCommit(start, pages * HostPageSize, m_prot_mode))
	{
		Exception::OutOfMemory ex(m_name);
		ex.SetDiagMsg(wxString::Format(L"An additional %u blocks @ 0x%08x were requested, but could not be committed!",
									   static_cast<u32>(block_count), Addr32(start)));
		throw ex;
	}

	const uptr block_bytes = m_blocksize * HostPageSize;
	for (uptr offset = 0; offset < pages * HostPageSize; offset += block_bytes)
		BlockCommitted(reinterpret_cast<uptr>(start) + offset);
	m_pages_committed += pages;
}

// Commits the block around the faulting address. For addresses outside the reserve, handled is
// left alone.
void BaseVmReserveListener::OnPageFaultEvent(const PageFaultRecord& info, bool& handled)
{
	if (!m_baseptr)
		return;
	// An address below the base wraps to a huge page number, so the one comparison that follows
	// rejects both sides.
	const uptr page = (info.addr - reinterpret_cast<uptr>(m_baseptr)) / HostPageSize;
	if (page >= m_pages_reserved)
		return;

	if (m_allow_writes)
	{
		// handled is set after the commit, so a throw from CommitChunks leaves the fault
		// unclaimed.
		CommitForFault(page);
		handled = true;
		return;
	}

	// This runs inside the fault handler, where no assertion dialog can be waited for: the report goes
	// to the log, and the fault stays unclaimed so that it ends the program.
	const wxString msg = wxString::Format(L"Memory Protection Fault @ 0x%08X (%ls)\nModification of this reserve has "
										  L"been disabled (m_allow_writes == false).",
										  static_cast<u32>(info.addr), m_name.wc_str());
	const AssertOrigin origin{TV_WIDEN(__FILE__), "BaseVmReserveListener::OnPageFaultEvent", L"false", __LINE__};
	Console.Error(L"%ls", origin.FormatReport(msg.wc_str()).wc_str());
}

// --------------------------------------------------------------------------------------
//  BlockCommitReserve
// --------------------------------------------------------------------------------------
BlockCommitReserve::BlockCommitReserve(const wxString& name, size_t default_size)
	: BaseVmReserveListener(name, default_size)
{
	m_prot_mode = PageAccessMode::ReadWrite();
}

// Sizes the table at one bit per block, rounded up to 16 bytes because memzero_aligned16 clears in
// such steps: 130 blocks use 17 bytes and get 32. Resize keeps the old bits; a new range or block
// size starts from zero.
void BlockCommitReserve::AllocBlockBits(bool keep)
{
	const size_t used = (m_blocks + 7) / 8;
	const size_t len = (used + 15) & ~size_t(15);
	const size_t old_len = m_blockbits.GetSize();
	if (keep)
		m_blockbits.Resize(len);
	else
		m_blockbits.Alloc(len);
	if (!len)
		return;

	u8* const bits = m_blockbits.GetPtr();
	if (!keep)
	{
		memzero_aligned16(len, bits);
		return;
	}
	// Bits past the last block are always clear, also after a shrink.
	if (len > old_len)
		std::memset(bits + old_len, 0, len - old_len);
	// With 10 blocks the mask for byte 1 is 3, which keeps blocks 8 and 9 and clears the rest.
	if (m_blocks % 8)
		bits[m_blocks / 8] &= static_cast<u8>((1u << (m_blocks % 8)) - 1);
	std::memset(bits + used, 0, len - used);
}

void* BlockCommitReserve::Reserve(size_t size, uptr base, uptr upper_bound)
{
	// A reserve that holds its range keeps it as it is, committed blocks and their bits included.
	if (m_baseptr)
		return m_baseptr;
	if (!BaseVmReserveListener::Reserve(size, base, upper_bound))
		return nullptr;
	m_pages_committed = 0;
	// A cut last block counts as one: 10 pages in blocks of 4 make 3 blocks.
	m_blocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
	AllocBlockBits(false);
	return m_baseptr;
}

size_t BlockCommitReserve::ChangeBlockSize(size_t bytes)
{
	// Each bit stands for a block of the current size, so the size is frozen while something is
	// committed. The caller learns the size in force from the return value.
	if (m_pages_committed)
		return m_blocksize * HostPageSize;
	BaseVmReserveListener::ChangeBlockSize(bytes);
	m_blocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
	AllocBlockBits(false);
	return m_blocksize * HostPageSize;
}

// A block past the end counts as not committed, and the table is not read for it.
bool BlockCommitReserve::IsBlockCommitted(uptr block) const
{
	return block < m_blocks && (m_blockbits[block / 8] & (1u << (block % 8)));
}

void BlockCommitReserve::CommitForFault(uptr page_index)
{
	// The commit starts at the block's first page, not at the faulting one: with blocks of 4, page
	// 9 lies in block 2, which starts at page 8.
	const uptr block = page_index / m_blocksize;
	if (!IsBlockCommitted(block))
	{
		CommitChunks(block * m_blocksize, 1);
		return;
	}
	// The block is committed already: another thread committed it while this fault waited, or its
	// protection was lowered. Give it the reserve's protection again, but neither count it twice nor
	// announce it again (a derived reserve sets up its tables for a block when it is announced).
	const uptr offset = block * m_blocksize * HostPageSize;
	const uptr length = std::min<uptr>(m_blocksize * HostPageSize, m_pages_reserved * HostPageSize - offset);
	HostPageProtect(static_cast<u8*>(m_baseptr) + offset, length, m_prot_mode);
}

// Sets the bit that IsBlockCommitted reads. With 16 KB blocks, base + 0x8000 is block 2, so byte 0
// gets mask 4.
void BlockCommitReserve::BlockCommitted(uptr block_address)
{
	const uptr block = (block_address - reinterpret_cast<uptr>(m_baseptr)) / (m_blocksize * HostPageSize);
	if (block < m_blocks)
		m_blockbits[block / 8] |= static_cast<u8>(1u << (block % 8));
}

// Touches committed blocks only. Opening the others here would bypass the fault that marks and
// announces them.
void BlockCommitReserve::ProtectCommitted(const PageAccessMode& mode)
{
	if (!m_pages_committed)
		return;
	const uptr block_bytes = m_blocksize * HostPageSize;
	for (uptr block = 0; block < m_blocks; ++block)
	{
		if (!IsBlockCommitted(block))
			continue;
		const uptr offset = block * block_bytes;
		HostPageProtect(static_cast<u8*>(m_baseptr) + offset,
						std::min<uptr>(block_bytes, m_pages_reserved * HostPageSize - offset), mode);
	}
}

void BlockCommitReserve::Reset()
{
	if (m_pages_committed)
	{
		ProtectCommitted(PageAccessMode::NoAccess());
		const uptr block_bytes = m_blocksize * HostPageSize;
		for (uptr block = 0; block < m_blocks; ++block)
		{
			if (!IsBlockCommitted(block))
				continue;
			const uptr offset = block * block_bytes;
			HostSys::MmapDecommit(static_cast<u8*>(m_baseptr) + offset,
								  std::min<uptr>(block_bytes, m_pages_reserved * HostPageSize - offset));
		}
	}
	// The bits are cleared last, since both steps above find their blocks through them.
	if (m_blockbits.GetSize())
		memzero_aligned16(m_blockbits.GetSize(), m_blockbits.GetPtr());
	m_pages_committed = 0;
}

// The highest committed block decides, so the search runs from the end and stops at the first hit.
// If that is block 2 with blocks of 4 pages, at least 12 pages must remain.
bool BlockCommitReserve::Resize(size_t new_size)
{
	const u64 new_pages = (static_cast<u64>(new_size) + HostPageSize - 1) / HostPageSize;

	// The range must keep every committed block whole.
	for (uptr block = m_blocks; block-- > 0;)
	{
		if (IsBlockCommitted(block))
		{
			if (new_pages < static_cast<u64>(block + 1) * m_blocksize)
				return false;
			break;
		}
	}

	if (!BaseVmReserveListener::Resize(new_size))
		return false;
	// The block count follows the new page count first, because AllocBlockBits sizes the table by
	// it.
	m_blocks = (m_pages_reserved + m_blocksize - 1) / m_blocksize;
	AllocBlockBits(true);
	return true;
}
