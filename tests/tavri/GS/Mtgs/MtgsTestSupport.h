#pragma once

// The GS worker with the recording GS plug-in: the library loaded and bound as the plug-in manager binds it, the
// manager's close and freeze of the GS pointed at it, and its record read back.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CDVD/BootElf.h"
#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "Hw/EeHwRegs.h"
#include "RecordingGs.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "VU/MtvuThread.h"

class RecordingGsLibrary
{
public:
	explicit RecordingGsLibrary(const std::string& name)
		: m_path(std::string(TAVRI_TEST_PLUGIN_DIR) + "/" + name + ".so"),
		  m_plugin(PluginId_GS, wxString::FromUTF8(m_path))
	{
		m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		if (m_handle == nullptr)
			throw std::runtime_error(dlerror());
		m_plugin.Publish();
		Get<RecordingGs_ClearFn>("RecordingGs_Clear")();
		SetOpenResult(0);
		HoldOpen(false);
		HoldVsync(false);
	}
	~RecordingGsLibrary() { dlclose(m_handle); }

	LoadedPlugin& Plugin() { return m_plugin; }

	std::vector<std::string> Calls() const
	{
		std::vector<std::string> calls;
		const u32 n = Get<RecordingGs_CallCountFn>("RecordingGs_CallCount")();
		for (u32 i = 0; i < n; ++i)
			calls.push_back(Get<RecordingGs_CallTextFn>("RecordingGs_CallText")(i));
		return calls;
	}
	std::vector<u8> Bytes(u32 i) const
	{
		u32 size = 0;
		const u8* bytes = Get<RecordingGs_CallBytesFn>("RecordingGs_CallBytes")(i, &size);
		return std::vector<u8>(bytes, bytes + size);
	}
	// Every call as text, transfers and vsyncs followed by their bytes: two runs compare equal only when the
	// same calls carried the same data.
	std::vector<std::string> Record() const
	{
		std::vector<std::string> record = Calls();
		for (u32 i = 0; i < record.size(); ++i)
		{
			const std::vector<u8> bytes = Bytes(i);
			record[i].append(bytes.begin(), bytes.end());
		}
		return record;
	}
	std::vector<std::string> CallsNamed(const std::string& prefix) const
	{
		std::vector<std::string> found;
		for (const std::string& c : Calls())
			if (c.rfind(prefix, 0) == 0)
				found.push_back(c);
		return found;
	}
	void Clear() const { Get<RecordingGs_ClearFn>("RecordingGs_Clear")(); }
	void SetOpenResult(s32 result) const { Get<RecordingGs_SetFn>("RecordingGs_SetOpenResult")(result); }
	void HoldOpen(bool hold) const { Get<RecordingGs_SetFn>("RecordingGs_HoldOpen")(hold ? 1 : 0); }
	void HoldVsync(bool hold) const { Get<RecordingGs_SetFn>("RecordingGs_HoldVsync")(hold ? 1 : 0); }
	u32 VsyncsEntered() const { return Get<RecordingGs_CounterFn>("RecordingGs_VsyncsEntered")(); }
	u32 OpensEntered() const { return Get<RecordingGs_CounterFn>("RecordingGs_OpensEntered")(); }

private:
	template <typename Fn>
	Fn Get(const char* name) const
	{
		void* fn = dlsym(m_handle, name);
		if (fn == nullptr)
			throw std::runtime_error(std::string("missing export ") + name);
		return reinterpret_cast<Fn>(fn);
	}

	std::string m_path;
	LoadedPlugin m_plugin;
	void* m_handle = nullptr;
};

// Polls the condition until it holds (true) or 30 seconds have passed (false): the bound only ends a failing run,
// so it is generous for a loaded machine. Checks that something does NOT happen first wait this way for a
// positive event that proves the thread concerned got to where it would have done it.
inline bool Eventually(const std::function<bool()>& condition)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

class MtgsTest : public ::testing::Test
{
protected:
	static inline RecordingGsLibrary* s_library = nullptr;

	EmuSettings m_savedConfig = EmuConfig;
	std::unique_ptr<RecordingGsLibrary> m_library;

	void SetUp() override
	{
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
		gsReg32(GS_CSR) = GsCsrResetValue;
		gsReg32(GS_IMR) = GsImrResetValue;
		gifUnitReset(false);
		GameCrc = 0x1234abcd;
		gsRendererSwitch = false;
		EmuConfig.GS = EmuSettings::GSOptions();
		PADupdate = nullptr;
		mtgsThread.SetOpenTimeouts(2000, 12000);
		mtgsThread.SetPluginManager({nullptr, [] { s_library->Plugin().Close(); },
									 [](s32 mode, freezeData* data)
									 { return s_library->Plugin().Freeze(mode, data) != -1; }});
	}
	void TearDown() override
	{
		if (m_library)
		{
			m_library->HoldOpen(false);
			m_library->HoldVsync(false);
		}
		StopWorker();
		mtgsThread.SetPluginManager({});
		s_library = nullptr;
		m_library.reset();
		EmuConfig = m_savedConfig;
	}

	void Load(const std::string& name)
	{
		m_library.reset();
		m_library = std::make_unique<RecordingGsLibrary>(name);
		s_library = m_library.get();
	}
	// Loads the plug-in, starts the worker and waits until the plug-in is open; the open's calls are forgotten.
	void StartWorker(const std::string& name = "RecordingGs")
	{
		Load(name);
		mtgsThread.WaitForOpen();
		// The worker tells the plug-in the game's CRC right after it reports the open.
		EXPECT_TRUE(Eventually([this] { return !m_library->CallsNamed("GSsetGameCRC").empty(); }));
		m_library->Clear();
	}
	static void StopWorker()
	{
		if (mtgsThread.IsRunning())
			mtgsThread.Cancel(true);
	}

	// A GS packet of qwc quadwords put into a path buffer as the GIF unit would, and queued.
	static void QueuePacket(u32 path, u32 offset, const std::vector<u32>& words)
	{
		GifPath& p = gifUnit.paths[path];
		std::memcpy(p.buffer + offset, words.data(), words.size() * 4);
		p.readAmount += static_cast<s32>(words.size() * 4);
		mtgsThread.SendPointerPacket(GS_RINGTYPE_GSPACKET, offset, static_cast<u32>(words.size() * 4), path);
	}
	// A release-only packet (offset -1) of size bytes.
	static void QueueRelease(u32 path, u32 size)
	{
		gifUnit.paths[path].readAmount += static_cast<s32>(size);
		mtgsThread.SendPointerPacket(GS_RINGTYPE_GSPACKET, 0xFFFFFFFFu, size, path);
	}
	static std::vector<u32> Words(u32 qwc, u32 seed)
	{
		std::vector<u32> words(qwc * 4);
		for (u32 i = 0; i < words.size(); ++i)
			words[i] = seed * 0x01000193u + i * 0x9e3779b9u;
		return words;
	}
};
