#pragma once

// The GS calls a run of the test ROM made to the recording GS plug-in, as `tavri_rom_run --gs-record FILE` writes
// them: per call a 32-bit text length, the text ("GSgifTransfer3 3", "GSvsync 1"), a 32-bit byte count and the
// bytes (the transfer's quadwords, the privileged register block at a vsync).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

struct RecordedGsCall
{
	std::string text;
	std::vector<uint8_t> bytes;
};

inline bool WriteGsCallRecording(const std::string& path, const std::vector<RecordedGsCall>& calls)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	for (const RecordedGsCall& call : calls)
	{
		const uint32_t textSize = static_cast<uint32_t>(call.text.size());
		const uint32_t byteSize = static_cast<uint32_t>(call.bytes.size());
		out.write(reinterpret_cast<const char*>(&textSize), 4);
		out.write(call.text.data(), textSize);
		out.write(reinterpret_cast<const char*>(&byteSize), 4);
		out.write(reinterpret_cast<const char*>(call.bytes.data()), byteSize);
	}
	return static_cast<bool>(out);
}

// Empty when the file cannot be read or is cut short.
inline std::vector<RecordedGsCall> ReadGsCallRecording(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<RecordedGsCall> calls;
	uint32_t size = 0;
	while (in.read(reinterpret_cast<char*>(&size), 4))
	{
		RecordedGsCall call;
		call.text.resize(size);
		if (!in.read(call.text.data(), size) || !in.read(reinterpret_cast<char*>(&size), 4))
			return {};
		call.bytes.resize(size);
		if (!in.read(reinterpret_cast<char*>(call.bytes.data()), size))
			return {};
		calls.push_back(std::move(call));
	}
	return calls;
}
