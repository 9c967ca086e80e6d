#pragma once

// Bytes that end right where a page without access begins, so that reading even one byte past them faults
// (in every build, with or without a sanitizer). Readers of outside input are handed their data this way.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

class GuardedBytes
{
public:
	// Room for up to `capacity` bytes in front of the guard page.
	explicit GuardedBytes(size_t capacity)
	{
		const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		m_room = (capacity + page - 1) / page * page;
		m_size = m_room + page;
		void* pages = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (pages == MAP_FAILED)
			std::abort();
		m_pages = static_cast<uint8_t*>(pages);
		if (mprotect(m_pages + m_room, page, PROT_NONE) != 0)
			std::abort();
	}
	~GuardedBytes() { munmap(m_pages, m_size); }
	GuardedBytes(const GuardedBytes&) = delete;
	GuardedBytes& operator=(const GuardedBytes&) = delete;

	size_t Capacity() const { return m_room; }

	// Copies size bytes (at most the capacity) so that the last one lies just before the guard page; the
	// copy stays valid until the next Place.
	const uint8_t* Place(const void* data, size_t size)
	{
		if (size > m_room)
			std::abort();
		uint8_t* at = m_pages + m_room - size;
		if (size)
			std::memcpy(at, data, size);
		return at;
	}

	// size writable bytes (at most the capacity) that end just before the guard page, as they were left.
	uint8_t* Room(size_t size)
	{
		if (size > m_room)
			std::abort();
		return m_pages + m_room - size;
	}

private:
	uint8_t* m_pages = nullptr;
	size_t m_room = 0, m_size = 0;
};
