#pragma once

// Replays the GS calls a run of the test ROM made to the recording GS plug-in into a real GS plug-in, loaded as a
// library of its own: path transfers, vsyncs with the privileged register block as it stood at each, read-backs,
// resets. The plug-in is opened on the calling thread as the host's GS worker opens it (its window on the current
// X display), and what it keeps is read through its savestate block, whose GS memory and CLUT copy both GS
// plug-ins keep at the same offsets.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PluginInterface.h"

struct GsReplayCall
{
	enum Kind
	{
		Transfer, // value: the path (2 or 3), 0 for the host's GSgifTransfer
		Vsync,    // value: the field word; bytes: the register block
		ReadFifo, // value: quadwords
		Reset,
		SoftReset, // value: the path mask
	};
	Kind kind;
	uint32_t value = 0;
	std::vector<uint8_t> bytes;
};

// The calls of a recording that a replay makes again, in order. Opening, closing and the settings calls are the
// replay's own business.
template <typename Recorded>
std::vector<GsReplayCall> GsReplayCalls(const std::vector<Recorded>& recorded)
{
	std::vector<GsReplayCall> calls;
	for (const Recorded& r : recorded)
	{
		const std::string& text = r.text;
		const auto number = [&]
		{ return static_cast<uint32_t>(std::strtoul(text.c_str() + text.find(' ') + 1, nullptr, 10)); };
		if (text.rfind("GSgifTransfer1", 0) == 0)
			continue; // path 1 hands over VU1 memory, which a recording does not hold
		if (text.rfind("GSgifTransfer", 0) == 0)
			calls.push_back({GsReplayCall::Transfer,
							 text.rfind("GSgifTransfer3", 0) == 0   ? 3u
							 : text.rfind("GSgifTransfer2", 0) == 0 ? 2u
																	: 0u,
							 {r.bytes.begin(), r.bytes.end()}});
		else if (text.rfind("GSvsync ", 0) == 0)
			calls.push_back({GsReplayCall::Vsync, number(), {r.bytes.begin(), r.bytes.end()}});
		else if (text.rfind("GSreadFIFO2 ", 0) == 0)
			calls.push_back({GsReplayCall::ReadFifo, number(), {}});
		else if (text == "GSreadFIFO")
			calls.push_back({GsReplayCall::ReadFifo, 1, {}});
		else if (text == "GSreset")
			calls.push_back({GsReplayCall::Reset, 0, {}});
		else if (text.rfind("GSgifSoftReset ", 0) == 0)
			calls.push_back({GsReplayCall::SoftReset, number(), {}});
	}
	return calls;
}

// Quadwords of path data in the calls.
inline uint64_t GsReplayQuadwords(const std::vector<GsReplayCall>& calls)
{
	uint64_t qwc = 0;
	for (const GsReplayCall& c : calls)
		if (c.kind == GsReplayCall::Transfer)
			qwc += c.bytes.size() / 16;
	return qwc;
}

class GsPluginReplay
{
public:
	static constexpr size_t MemoryOffset = 40;
	static constexpr size_t MemorySize = 0x400000;
	static constexpr size_t ClutSize = 1024;
	static constexpr uint8_t ReadFill = 0xA5; // what a read-back buffer holds before the plug-in writes it

	// Loads the library; Error() is empty when every export the replay calls is there. Each replay loads a copy of
	// its own: the library stays loaded (below), and loading the same file again would hand back the instance an
	// earlier replay of the process left, with its GS memory, CLUT copy and counters, so that what a replay sees
	// would depend on the tests that ran before it.
	explicit GsPluginReplay(const std::string& library)
	{
		const std::string copy = PrivateCopy(library);
		m_handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (copy != library)
			std::filesystem::remove(copy); // the mapping stays
		if (!m_handle)
		{
			m_error = dlerror();
			return;
		}
		Bind(m_init, "GSinit");
		Bind(m_shutdown, "GSshutdown");
		Bind(m_open, "GSopen");
		Bind(m_close, "GSclose");
		Bind(m_setBaseMem, "GSsetBaseMem");
		Bind(m_transfer2, "GSgifTransfer2");
		Bind(m_transfer3, "GSgifTransfer3");
		Bind(m_vsync, "GSvsync");
		Bind(m_readFifo2, "GSreadFIFO2");
		Bind(m_freeze, "GSfreeze");
		m_snapshot = reinterpret_cast<decltype(m_snapshot)>(dlsym(m_handle, "GSmakeSnapshot"));
		m_reset = reinterpret_cast<decltype(m_reset)>(dlsym(m_handle, "GSreset"));
		m_softReset = reinterpret_cast<decltype(m_softReset)>(dlsym(m_handle, "GSgifSoftReset"));
		// The host forwards its GSgifTransfer to path 2 when the plug-in has none of its own.
		m_transfer = reinterpret_cast<decltype(m_transfer)>(dlsym(m_handle, "GSgifTransfer"));
		if (!m_transfer)
			m_transfer = m_transfer2;
		m_regs.reset(static_cast<uint8_t*>(std::aligned_alloc(16, RegsSize)));
		std::memset(m_regs.get(), 0, RegsSize);
	}
	// The library stays loaded: the GL drivers it pulled in keep threads and handlers of the process.
	~GsPluginReplay()
	{
		if (m_opened)
			Close();
	}
	GsPluginReplay(const GsPluginReplay&) = delete;
	GsPluginReplay& operator=(const GsPluginReplay&) = delete;

	const std::string& Error() const { return m_error; }

	// GSinit, the register block and GSopen as the host's worker makes them; false when either fails.
	bool Open()
	{
		if (!m_error.empty() || m_init() != 0)
			return false;
		m_setBaseMem(m_regs.get());
		void* window = nullptr;
		m_opened = m_open(&window, "Tavri", 1) == 0;
		return m_opened;
	}
	void Close()
	{
		m_close();
		m_shutdown();
		m_opened = false;
	}

	// Makes one call; a read-back's bytes (the buffer filled with ReadFill first) go to read.
	void Call(const GsReplayCall& call, std::vector<uint8_t>* read = nullptr)
	{
		switch (call.kind)
		{
			case GsReplayCall::Transfer:
			{
				// The plug-in may write into a packet (a local-to-host IMAGE read), so it gets a copy.
				m_packet.assign(call.bytes.size() / 4, 0);
				std::memcpy(m_packet.data(), call.bytes.data(), m_packet.size() * 4);
				const auto transfer = call.value == 3 ? m_transfer3 : call.value == 2 ? m_transfer2 : m_transfer;
				transfer(m_packet.data(), static_cast<uint32_t>(m_packet.size() / 4));
				break;
			}
			case GsReplayCall::Vsync:
				std::memcpy(m_regs.get(), call.bytes.data(), std::min<size_t>(call.bytes.size(), RegsSize));
				m_vsync(static_cast<int32_t>(call.value));
				break;
			case GsReplayCall::ReadFifo:
			{
				std::vector<uint64_t> buffer(size_t(call.value) * 2);
				std::memset(buffer.data(), ReadFill, buffer.size() * 8);
				m_readFifo2(buffer.data(), static_cast<int32_t>(call.value));
				if (read)
					read->assign(reinterpret_cast<uint8_t*>(buffer.data()),
								 reinterpret_cast<uint8_t*>(buffer.data()) + buffer.size() * 8);
				break;
			}
			case GsReplayCall::Reset:
				if (m_reset)
					m_reset();
				break;
			case GsReplayCall::SoftReset:
				if (m_softReset)
					m_softReset(call.value);
				break;
		}
	}

	// Asks for a snapshot of the next frame, into a file named from the prefix (a folder with its slash).
	void MakeSnapshot(const char* prefix)
	{
		if (m_snapshot)
			m_snapshot(prefix);
	}

	// The plug-in's savestate block; GS memory and the CLUT copy lie in it at MemoryOffset and after.
	const std::vector<uint8_t>& Freeze()
	{
		freezeData data{0, nullptr};
		m_freeze(2, &data);
		m_block.assign(static_cast<size_t>(data.size), 0);
		data.data = reinterpret_cast<int8_t*>(m_block.data());
		m_freeze(1, &data);
		return m_block;
	}
	const uint8_t* Memory() const { return m_block.data() + MemoryOffset; }
	const uint8_t* Clut() const { return m_block.data() + MemoryOffset + MemorySize; }
	bool Thaw(std::vector<uint8_t>& block)
	{
		freezeData data{static_cast<int32_t>(block.size()), reinterpret_cast<int8_t*>(block.data())};
		return m_freeze(0, &data) == 0;
	}

private:
	static constexpr size_t RegsSize = 0x2000;

	// A copy of the library under a name of this replay's own (the library itself when it cannot be copied).
	static std::string PrivateCopy(const std::string& library)
	{
		static int copies = 0;
		const std::filesystem::path path = std::filesystem::temp_directory_path() /
										   ("gs-replay-" + std::to_string(getpid()) + "-" + std::to_string(++copies) +
											"-" + std::filesystem::path(library).filename().string());
		std::error_code error;
		std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing, error);
		return error ? library : path.string();
	}

	template <typename Fn>
	void Bind(Fn& fn, const char* name)
	{
		fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
		if (!fn && m_error.empty())
			m_error = std::string("no export ") + name;
	}

	struct FreeDeleter
	{
		void operator()(uint8_t* p) const { std::free(p); }
	};

	void* m_handle = nullptr;
	std::string m_error;
	bool m_opened = false;
	std::unique_ptr<uint8_t, FreeDeleter> m_regs;
	std::vector<uint32_t> m_packet;
	std::vector<uint8_t> m_block;

	int32_t(TV_CALLBACK* m_init)() = nullptr;
	void(TV_CALLBACK* m_shutdown)() = nullptr;
	int32_t(TV_CALLBACK* m_open)(void** window, const char* title, int32_t multithread) = nullptr;
	void(TV_CALLBACK* m_close)() = nullptr;
	void(TV_CALLBACK* m_setBaseMem)(void* regs) = nullptr;
	void(TV_CALLBACK* m_transfer)(const uint32_t* data, uint32_t qwc) = nullptr;
	void(TV_CALLBACK* m_transfer2)(const uint32_t* data, uint32_t qwc) = nullptr;
	void(TV_CALLBACK* m_transfer3)(const uint32_t* data, uint32_t qwc) = nullptr;
	void(TV_CALLBACK* m_vsync)(int32_t field) = nullptr;
	void(TV_CALLBACK* m_readFifo2)(uint64_t* data, int32_t qwc) = nullptr;
	int32_t(TV_CALLBACK* m_freeze)(int32_t mode, freezeData* data) = nullptr;
	void(TV_CALLBACK* m_reset)() = nullptr;
	// Its result, where a plug-in gives one, is not used.
	void(TV_CALLBACK* m_snapshot)(const char* prefix) = nullptr;
	void(TV_CALLBACK* m_softReset)(uint32_t mask) = nullptr;
};
