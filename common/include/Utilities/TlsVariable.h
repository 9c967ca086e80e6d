#pragma once

// A variable with one instance of T per thread, on top of one POSIX thread-local key.
//
// A thread's instance is built on its first GetPtr() in a 16-byte aligned heap block (tvAlignedMalloc) and destroyed by
// the key's destructor when the thread ends; the thread that destroys the variable (normally the main thread at static
// teardown) loses its instance then. Variables are meant to be static objects: the key is created by the constructor
// and deleted by the destructor, both on the process's main thread.

#include <new>
#include <string>

#include <pthread.h>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"

namespace Threading
{
template <typename T>
class BaseTlsVariable
{
public:
	BaseTlsVariable() { CreateKey(); }
	BaseTlsVariable(const BaseTlsVariable&) = delete;
	BaseTlsVariable& operator=(const BaseTlsVariable&) = delete;

	virtual ~BaseTlsVariable()
	{
		if (!m_disposed)
		{
			m_disposed = true;
			KillKey();
		}
	}

	// The calling thread's instance, built on first use; null only when the key could not be created
	// (which has been reported as an assertion already).
	T* GetPtr() const;
	T& operator*() const { return *GetPtr(); }
	T* operator->() const { return GetPtr(); }

	bool HasKey() const { return m_has_key; }
	bool IsDisposed() const { return m_disposed; }

	// Destroys the calling thread's instance, deletes the key and forgets it. Nothing without a key.
	void KillKey();

protected:
	// Builds the instance in the given storage; nothing for null storage.
	virtual void CreateInstance(T* storage) const
	{
		if (storage)
			new (storage) T();
	}

	void CreateKey();

	// The key's per-thread destructor.
	static void DestroyInstance(void* instance)
	{
		if (!instance)
			return;
		static_cast<T*>(instance)->~T();
		tvAlignedFree(instance);
	}

	static const char* CreateKeyFunctionName();

	pthread_key_t m_thread_key{};
	bool m_has_key = false;
	bool m_disposed = false;
};

template <typename T>
void BaseTlsVariable<T>::CreateKey()
{
	if (m_has_key)
		return;
	m_has_key = (pthread_key_create(&m_thread_key, &BaseTlsVariable<T>::DestroyInstance) == 0);
	if (!m_has_key)
	{
		// Reported, not thrown: a variable without a key hands out no instances and its users fall back.
		tvOnAssertFailed(AssertOrigin{TV_WIDEN(__FILE__), CreateKeyFunctionName(), L"false", __LINE__},
						 L"Thread Local Storage Error: key creation failed.  This will most likely lead to a rapid "
						 L"application crash.",
						 true);
	}
}

template <typename T>
T* BaseTlsVariable<T>::GetPtr() const
{
	if (!m_has_key)
		return nullptr;
	if (void* existing = pthread_getspecific(m_thread_key))
		return static_cast<T*>(existing);

	void* block = tvAlignedMalloc(sizeof(T), 16);
	if (!block)
		throw Exception::OutOfMemory(L"thread local storage variable instance");

	pthread_setspecific(m_thread_key, block);
	try
	{
		CreateInstance(static_cast<T*>(block));
	}
	catch (...)
	{
		// A half-built instance must never reach the key's destructor.
		pthread_setspecific(m_thread_key, nullptr);
		tvAlignedFree(block);
		throw;
	}
	return static_cast<T*>(block);
}

template <typename T>
void BaseTlsVariable<T>::KillKey()
{
	if (!m_has_key)
		return;
	if (void* instance = pthread_getspecific(m_thread_key))
	{
		pthread_setspecific(m_thread_key, nullptr);
		DestroyInstance(instance);
	}
	pthread_key_delete(m_thread_key);
	m_has_key = false;
}

// The reported function name keeps the form "Threading::BaseTlsVariable<class T>::CreateKey".
template <typename T>
const char* BaseTlsVariable<T>::CreateKeyFunctionName()
{
	static const std::string name = [](const std::string& pretty) { // "... [with T = Name]"
		std::string type = "T";
		const size_t at = pretty.rfind("T = ");
		if (at != std::string::npos)
			type = pretty.substr(at + 4, pretty.find_first_of(";]", at) - (at + 4));
		return "Threading::BaseTlsVariable<class " + type + ">::CreateKey";
	}(__PRETTY_FUNCTION__);
	return name.c_str();
}
} // namespace Threading
