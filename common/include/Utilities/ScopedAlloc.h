#pragma once

// Buffers that own one heap block each and report a failed allocation as Exception::OutOfMemory.
//
// All of them reach the heap through the tvMalloc family below, which tests can make fail on demand
// (HeapTesting::ScopedAllocFailure). A failed reallocation keeps the old block and its size, so a caller that
// catches the exception still holds valid memory; a size of 0 frees the block and leaves a null pointer.

#include <cstddef>
#include <cstring>

#include "Utilities/Exceptions.h"
#include "Utilities/Types.h"

// Heap calls of the owned buffers. The aligned forms need the old size because the system has no aligned realloc.
void* tvMalloc(size_t bytes);
void* tvRealloc(void* ptr, size_t bytes);
void tvFree(void* ptr);
void* tvAlignedMalloc(size_t bytes, size_t align);
void* tvAlignedRealloc(void* ptr, size_t newbytes, size_t oldbytes, size_t align);
void tvAlignedFree(void* ptr);

namespace HeapTesting
{
// While one lives on a thread, that thread's heap requests through tvMalloc, tvRealloc, tvAlignedMalloc and
// tvAlignedRealloc succeed `allowed` more times and then fail (return null).
class ScopedAllocFailure
{
public:
	explicit ScopedAllocFailure(int allowed = 0);
	~ScopedAllocFailure();
	ScopedAllocFailure(const ScopedAllocFailure&) = delete;
	ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;

private:
	int m_previous;
};

// Number of heap requests the seam has seen on this thread (successful or failed).
int RequestCount();
} // namespace HeapTesting

// Byte count of n elements of T, or 0 with `ok` cleared when it does not fit the address space.
template <typename T>
inline size_t tvElementBytes(size_t count, bool& ok)
{
	ok = count <= (static_cast<size_t>(-1) / sizeof(T));
	return ok ? count * sizeof(T) : 0;
}

// --------------------------------------------------------------------------------------------
// Base of the scoped buffers: a pointer and a size in elements. Freeing is the derived class's job.
template <typename T>
class ScopedAllocBase
{
protected:
	T* m_buffer = nullptr;
	size_t m_size = 0;

public:
	virtual ~ScopedAllocBase()
	{
		m_buffer = nullptr;
		m_size = 0;
	}
	virtual void Alloc(size_t newsize) = 0;
	virtual void Resize(size_t newsize) = 0;

	ScopedAllocBase() = default;
	ScopedAllocBase(const ScopedAllocBase&) = delete;
	ScopedAllocBase& operator=(const ScopedAllocBase&) = delete;

	size_t GetSize() const { return m_size; }
	size_t GetLength() const { return m_size; }
	size_t GetSizeInBytes() const { return m_size * sizeof(T); }

	// Allocates (losing the contents) only when the buffer is missing or too small.
	void MakeRoomFor(size_t newsize)
	{
		if (!m_buffer || newsize > m_size)
			Alloc(newsize);
	}

	T* GetPtr(size_t idx = 0) const { return m_buffer + idx; }
	T& operator[](size_t idx) const { return m_buffer[idx]; }
	operator T*() const { return m_buffer; }
	explicit operator bool() const { return m_buffer != nullptr; }

protected:
	// Alloc and Resize of the derived buffers, given their heap calls: release(ptr), allocate(bytes) and
	// reallocate(ptr, bytes); `what` names the buffer in the OutOfMemory it throws.
	template <typename Release, typename Allocate>
	void AllocWith(size_t newsize, Release release, Allocate allocate, const wchar_t* what)
	{
		release(m_buffer);
		m_buffer = nullptr;
		m_size = 0;
		if (newsize == 0)
			return;
		bool ok;
		const size_t bytes = tvElementBytes<T>(newsize, ok);
		m_buffer = ok ? static_cast<T*>(allocate(bytes)) : nullptr;
		if (!m_buffer)
			throw Exception::OutOfMemory(what);
		m_size = newsize;
	}

	template <typename Release, typename Reallocate>
	void ResizeWith(size_t newsize, Release release, Reallocate reallocate, const wchar_t* what)
	{
		if (newsize == 0)
		{
			release(m_buffer);
			m_buffer = nullptr;
			m_size = 0;
			return;
		}
		bool ok;
		const size_t bytes = tvElementBytes<T>(newsize, ok);
		T* grown = ok ? static_cast<T*>(reallocate(m_buffer, bytes)) : nullptr;
		if (!grown)
			throw Exception::OutOfMemory(what);
		m_buffer = grown;
		m_size = newsize;
	}
};

// A block of the C heap.
template <typename T>
class ScopedAlloc : public ScopedAllocBase<T>
{
	using ScopedAllocBase<T>::m_buffer;
	using ScopedAllocBase<T>::m_size;

public:
	explicit ScopedAlloc(size_t size = 0) { Alloc(size); }
	~ScopedAlloc() override { tvFree(m_buffer); }

	// Frees the current block first; 0 leaves a null pointer.
	void Alloc(size_t newsize) override { this->AllocWith(newsize, tvFree, tvMalloc, L"ScopedAlloc"); }

	// Keeps the contents up to the smaller size; on failure the old block stays.
	void Resize(size_t newsize) override { this->ResizeWith(newsize, tvFree, tvRealloc, L"ScopedAlloc::Resize"); }
};

// A block aligned to 16 bytes.
template <typename T, size_t align = 16>
class ScopedAlignedAlloc : public ScopedAllocBase<T>
{
	using ScopedAllocBase<T>::m_buffer;
	using ScopedAllocBase<T>::m_size;

public:
	explicit ScopedAlignedAlloc(size_t size = 0) { Alloc(size); }
	~ScopedAlignedAlloc() override { tvAlignedFree(m_buffer); }

	void Alloc(size_t newsize) override
	{
		this->AllocWith(
			newsize, tvAlignedFree, [](size_t bytes) { return tvAlignedMalloc(bytes, align); }, L"ScopedAlignedAlloc");
	}

	void Resize(size_t newsize) override
	{
		const size_t oldbytes = m_size * sizeof(T);
		this->ResizeWith(
			newsize, tvAlignedFree,
			[oldbytes](void* ptr, size_t bytes) { return tvAlignedRealloc(ptr, bytes, oldbytes, align); },
			L"ScopedAlignedAlloc::Resize");
	}
};

// --------------------------------------------------------------------------------------------
// Owns one array made with new[], or nothing.
template <typename T>
class ScopedArray
{
	T* m_array = nullptr;

public:
	ScopedArray() = default;
	explicit ScopedArray(T* ptr) : m_array(ptr) {}
	explicit ScopedArray(size_t size) : m_array(new T[size]) {}
	~ScopedArray() { Delete(); }
	ScopedArray(const ScopedArray&) = delete;
	ScopedArray& operator=(const ScopedArray&) = delete;

	// Clears the pointer before freeing, so that nothing reached from the elements' destructors sees it.
	void Delete()
	{
		T* old = m_array;
		m_array = nullptr;
		delete[] old;
	}

	ScopedArray& Reassign(T* ptr)
	{
		if (ptr != m_array)
		{
			Delete();
			m_array = ptr;
		}
		return *this;
	}
	ScopedArray& operator=(T* ptr) { return Reassign(ptr); }

	T* DetachPtr()
	{
		T* retval = m_array;
		m_array = nullptr;
		return retval;
	}

	T* GetPtr() const { return m_array; }
	T& operator[](size_t idx) const { return m_array[idx]; }
	explicit operator bool() const { return m_array != nullptr; }
	bool operator!() const { return m_array == nullptr; }
};

// --------------------------------------------------------------------------------------------
// Destroys the held object (through its virtual destructor) after clearing the pointer.
template <typename T>
inline void OwnedPtrReset(T*& ptr)
{
	T* old = ptr;
	ptr = nullptr;
	delete old;
}

// Prepares an owning pointer (for instance a slot of an array of them) without destroying anything.
template <typename T>
inline void OwnedPtrInit(T*& ptr)
{
	ptr = nullptr;
}
