#pragma once

#include "Utilities/VirtualMemory.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/mman.h>

// Wraps the system calls of the memory layer: counts them and injects failures, forwarding the rest.
// One active at a time; the destructor puts the previous calls back.
class FakeMmap
{
public:
	FakeMmap()
	{
		Active = this;
		m_previous = HostSys::SetMmapCalls({&Map, &Unmap, &Protect, &Advise});
	}
	~FakeMmap()
	{
		HostSys::SetMmapCalls(m_previous);
		Active = nullptr;
	}

	int map_calls = 0;
	int unmap_calls = 0;
	int protect_calls = 0;
	int advise_calls = 0;

	// An exact-address request for this address fails as taken.
	uptr taken_address = 0;
	// An exact-address request for this address "succeeds" without a real mapping.
	uptr phantom_address = 0;
	// The next protect calls fail with this errno.
	int protect_failures = 0;
	int protect_errno = ENOMEM;

	int TotalCalls() const { return map_calls + unmap_calls + protect_calls + advise_calls; }

private:
	static inline FakeMmap* Active = nullptr;
	HostSys::MmapCalls m_previous;

	static const HostSys::MmapCalls& Real() { return HostSys::DefaultMmapCalls(); }

	static void* Map(void* addr, size_t len, int prot, int flags)
	{
		++Active->map_calls;
		const uptr a = reinterpret_cast<uptr>(addr);
		if ((flags & MAP_FIXED_NOREPLACE) && a && a == Active->taken_address)
		{
			errno = EEXIST;
			return MAP_FAILED;
		}
		if ((flags & MAP_FIXED_NOREPLACE) && a && a == Active->phantom_address)
			return addr;
		return Real().map(addr, len, prot, flags);
	}
	static int Unmap(void* addr, size_t len)
	{
		++Active->unmap_calls;
		if (reinterpret_cast<uptr>(addr) == Active->phantom_address)
			return 0;
		return Real().unmap(addr, len);
	}
	static int Protect(void* addr, size_t len, int prot)
	{
		++Active->protect_calls;
		if (Active->protect_failures > 0)
		{
			--Active->protect_failures;
			errno = Active->protect_errno;
			return -1;
		}
		return Real().protect(addr, len, prot);
	}
	static int Advise(void* addr, size_t len, int advice)
	{
		++Active->advise_calls;
		return Real().advise(addr, len, advice);
	}
};

// Whether any mapping of the process overlaps [start, start + size).
inline bool RangeIsMapped(uptr start, size_t size)
{
	FILE* maps = std::fopen("/proc/self/maps", "r");
	if (!maps)
		return false;
	bool mapped = false;
	unsigned long long lo, hi;
	char rest[512];
	while (std::fscanf(maps, "%llx-%llx", &lo, &hi) == 2)
	{
		if (lo < static_cast<unsigned long long>(start) + size && hi > start)
			mapped = true;
		if (!std::fgets(rest, sizeof(rest), maps))
			break;
	}
	std::fclose(maps);
	return mapped;
}

// A PROT_NONE mapping exactly at the address, for the life of the object.
class TakenRange
{
public:
	TakenRange(uptr start, size_t size) : m_size(size)
	{
		void* p = mmap(reinterpret_cast<void*>(start), size, PROT_NONE,
					   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
		m_ptr = (p == MAP_FAILED) ? nullptr : p;
	}
	~TakenRange()
	{
		if (m_ptr)
			munmap(m_ptr, m_size);
	}
	bool IsOk() const { return m_ptr != nullptr; }

private:
	void* m_ptr;
	size_t m_size;
};
