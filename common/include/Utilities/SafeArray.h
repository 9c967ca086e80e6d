#pragma once

// Named heap arrays whose allocation failures report the array's name.
//
// SafeArray is an exactly sized array that grows only when asked; SafeList keeps spare capacity and a used length.
// Both move their block with realloc, so they hold plain data only. A failed reallocation throws
// Exception::OutOfMemory and leaves the array as it was.

#include <type_traits>

#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/ScopedAlloc.h"

template <typename T>
class SafeArray
{
	static_assert(std::is_trivially_copyable_v<T>, "SafeArray moves its elements with realloc");

public:
	wxString Name;
	int ChunkSize;

protected:
	T* m_ptr = nullptr;
	int m_size = 0;

	// The block resized to newsize elements (a fresh one when there is none); null on failure, the old block
	// then being untouched.
	virtual T* Reallocate(int newsize)
	{
		bool ok;
		const size_t bytes = tvElementBytes<T>(static_cast<size_t>(newsize), ok);
		if (!ok || newsize < 0)
			return nullptr;
		return static_cast<T*>(m_ptr ? tvRealloc(m_ptr, bytes) : tvMalloc(bytes));
	}

public:
	virtual ~SafeArray() { tvFree(m_ptr); }

	virtual SafeArray<T>* Clone() const
	{
		SafeArray<T>* retval = new SafeArray<T>(m_size);
		if (m_size > 0)
			FastBlockCopy(retval->GetPtr(), m_ptr, sizeof(T) * m_size);
		return retval;
	}

	explicit SafeArray(int initialSize = 0) : SafeArray(initialSize, L"Unnamed") {}

	// A named array starts empty.
	explicit SafeArray(const wxChar* name) : Name(name ? name : L""), ChunkSize(DefaultChunkSize) {}

	SafeArray(int initialSize, const wxChar* name) : Name(name ? name : L""), ChunkSize(DefaultChunkSize)
	{
		if (initialSize != 0)
		{
			m_ptr = Reallocate(initialSize);
			if (!m_ptr)
				throw Exception::OutOfMemory(Name).SetDiagMsg(
					wxString::Format(L"Called from 'SafeArray::ctor' [size=%d]", initialSize));
		}
		m_size = initialSize;
	}

	SafeArray(const SafeArray&) = delete;
	SafeArray& operator=(const SafeArray&) = delete;

	static constexpr int DefaultChunkSize = 4096 * sizeof(T);

	void Dispose()
	{
		tvFree(m_ptr);
		m_ptr = nullptr;
		m_size = 0;
	}

	// Resizes to exactly newsize elements, keeping the contents up to the smaller size.
	void ExactAlloc(int newsize)
	{
		if (newsize == m_size)
			return;
		if (newsize == 0)
		{
			Dispose();
			return;
		}
		T* grown = Reallocate(newsize);
		if (!grown)
			throw Exception::OutOfMemory(Name).SetDiagMsg(
				wxString::Format(L"Called from 'SafeArray::ExactAlloc' [oldsize=%d] [newsize=%d]", m_size, newsize));
		m_ptr = grown;
		m_size = newsize;
	}

	void MakeRoomFor(int newsize)
	{
		if (newsize > m_size)
			ExactAlloc(newsize);
	}

	bool IsDisposed() const { return !m_ptr; }
	int GetSizeInBytes() const { return m_size * sizeof(T); }
	int GetLength() const { return m_size; }

	T* GetPtr(size_t idx = 0) { return m_ptr + idx; }
	const T* GetPtr(size_t idx = 0) const { return m_ptr + idx; }
	T* GetPtrEnd() { return m_ptr + m_size; }
	const T* GetPtrEnd() const { return m_ptr + m_size; }
	T& operator[](int idx) { return m_ptr[idx]; }
	const T& operator[](int idx) const { return m_ptr[idx]; }
};

// --------------------------------------------------------------------------------------------
template <typename T>
class SafeList
{
	static_assert(std::is_trivially_copyable_v<T>, "SafeList moves its elements with realloc");

public:
	wxString Name;
	int ChunkSize = 1024;

protected:
	T* m_ptr = nullptr;
	int m_allocsize = 0; // elements with storage
	int m_length = 0;    // elements in use

	virtual T* Reallocate(int newsize)
	{
		bool ok;
		const size_t bytes = tvElementBytes<T>(static_cast<size_t>(newsize), ok);
		if (!ok || newsize < 0)
			return nullptr;
		return static_cast<T*>(tvRealloc(m_ptr, bytes));
	}

public:
	virtual ~SafeList() { tvFree(m_ptr); }

	// A list of the source's used elements (its spare capacity is not copied).
	virtual SafeList<T>* Clone() const
	{
		SafeList<T>* retval = new SafeList<T>(m_length);
		if (m_length > 0)
			FastBlockCopy(retval->m_ptr, m_ptr, sizeof(T) * m_length);
		retval->m_length = m_length;
		return retval;
	}

	explicit SafeList(int initialSize = 0, const wxChar* name = L"Unnamed") : Name(name ? name : L"")
	{
		bool ok;
		const size_t bytes = tvElementBytes<T>(static_cast<size_t>(initialSize), ok);
		m_ptr = (ok && initialSize >= 0) ? static_cast<T*>(tvMalloc(bytes)) : nullptr;
		if (!m_ptr && initialSize != 0)
			throw Exception::OutOfMemory(Name).SetDiagMsg(
				wxString::Format(L"called from 'SafeList::ctor' [length=%d]", initialSize));
		m_allocsize = initialSize;
	}

	SafeList(const SafeList&) = delete;
	SafeList& operator=(const SafeList&) = delete;

	// Makes room for blockSize elements, adding ChunkSize spare ones when it has to grow.
	void MakeRoomFor(int blockSize)
	{
		if (blockSize <= m_allocsize)
			return;
		const int newalloc = blockSize + ChunkSize;
		T* grown = (newalloc < blockSize) ? nullptr : Reallocate(newalloc);
		if (!grown)
			throw Exception::OutOfMemory(Name).SetDiagMsg(
				wxString::Format(L"Called from 'SafeList::MakeRoomFor' [oldlen=%d] [newlen=%d]", m_length, blockSize));
		m_ptr = grown;
		m_allocsize = newalloc;
	}

	// A new element at the end (default-initialised contents).
	T& New()
	{
		MakeRoomFor(m_length + 1);
		return m_ptr[m_length++];
	}

	int Add(const T& src)
	{
		MakeRoomFor(m_length + 1);
		m_ptr[m_length] = src;
		return m_length++;
	}

	T& AddNew(const T& src)
	{
		MakeRoomFor(m_length + 1);
		m_ptr[m_length] = src;
		return m_ptr[m_length++];
	}

	void Remove(int index)
	{
		if (index < 0 || index >= m_length)
			return;
		T* start = m_ptr + index;
		std::memmove(start, start + 1, (m_length - index - 1) * sizeof(T));
		--m_length;
	}

	void Clear() { m_length = 0; }
	void Dispose()
	{
		tvFree(m_ptr);
		m_ptr = nullptr;
		m_allocsize = 0;
		m_length = 0;
	}

	bool IsDisposed() const { return !m_ptr; }
	int GetLength() const { return m_length; }
	int GetAllocatedLength() const { return m_allocsize; }
	int GetSizeInBytes() const { return m_length * sizeof(T); }

	T* GetPtr() { return m_ptr; }
	const T* GetPtr() const { return m_ptr; }
	T* GetPtrEnd() { return m_ptr + m_length; }
	const T* GetPtrEnd() const { return m_ptr + m_length; }
	T& operator[](int idx) { return m_ptr[idx]; }
	const T& operator[](int idx) const { return m_ptr[idx]; }
};
