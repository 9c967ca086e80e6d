#pragma once

// Access to the test plug-ins (tests/plugins/TestPlugin): their paths and, through a library handle of the test's
// own, the record each keeps of the calls it received.

#include <dlfcn.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>
#include <wx/string.h>

inline std::string TestPluginPath(const std::string& name)
{
	return std::string(TAVRI_TEST_PLUGIN_DIR) + "/" + name + ".so";
}

inline wxString TestPluginFile(const std::string& name)
{
	return wxString::FromUTF8(TestPluginPath(name));
}

// A second handle on a test plug-in: while it is held, the library stays mapped and shares its state with the
// manager's handle.
class TestPluginProbe
{
public:
	explicit TestPluginProbe(const std::string& name) : m_handle(dlopen(TestPluginPath(name).c_str(), RTLD_NOW))
	{
		EXPECT_NE(m_handle, nullptr) << dlerror();
	}
	~TestPluginProbe()
	{
		if (m_handle)
			dlclose(m_handle);
	}
	TestPluginProbe(const TestPluginProbe&) = delete;
	TestPluginProbe& operator=(const TestPluginProbe&) = delete;

	std::string Log() const { return Call<const char* (*)()>("TestPlugin_Log")(); }
	void Clear() const { Call<void (*)()>("TestPlugin_Clear")(); }
	long Count(const char* name) const { return Call<long (*)(const char*)>("TestPlugin_Count")(name); }
	unsigned long Thread(const char* name) const
	{
		return Call<unsigned long (*)(const char*)>("TestPlugin_Thread")(name);
	}
	signed char* Block() const { return Call<signed char* (*)()>("TestPlugin_Block")(); }
	void SetToc(const unsigned char* toc, int result) const
	{
		Call<void (*)(const unsigned char*, int)>("TestPlugin_SetToc")(toc, result);
	}
	void SetSector(bool present) const { Call<void (*)(bool)>("TestPlugin_SetSector")(present); }
	void SetIrqResult(int result) const { Call<void (*)(int)>("TestPlugin_SetIrqResult")(result); }
	void SetSequenceCounter(std::atomic<long>* counter) const
	{
		Call<void (*)(std::atomic<long>*)>("TestPlugin_SetSequenceCounter")(counter);
	}
	// Where the last call of that name came in the order of calls across the libraries sharing a counter; 0: none.
	long Sequence(const char* name) const { return Call<long (*)(const char*)>("TestPlugin_Sequence")(name); }
	void SetCloseDelay(int milliseconds) const { Call<void (*)(int)>("TestPlugin_SetCloseDelay")(milliseconds); }
	void HoldOpen(bool hold) const { Call<void (*)(bool)>("TestPlugin_HoldOpen")(hold); }

	// Whether the recorded calls contain the line.
	bool Saw(const std::string& line) const { return ("\n" + Log()).find("\n" + line + "\n") != std::string::npos; }

private:
	template <typename Fn>
	Fn Call(const char* name) const
	{
		void* fn = dlsym(m_handle, name);
		if (fn == nullptr)
			throw std::runtime_error(std::string("test plug-in lacks ") + name);
		return reinterpret_cast<Fn>(fn);
	}

	void* m_handle;
};

// The full set of seven test plug-ins, by plug-in id.
inline constexpr const char* FullTestSetNames[7] = {"tp_gs",  "tp_pad", "tp_spu2", "tp_cdvd",
													"tp_usb", "tp_fw",  "tp_dev9"};

inline void FullTestSet(wxString (&files)[7])
{
	for (int id = 0; id < 7; ++id)
		files[id] = TestPluginFile(FullTestSetNames[id]);
}
