#pragma once

// A recorded GS stream as a file: the calls the recording GS plug-in received, in order, each as its text's length
// (u32, little-endian), the text ("GSgifTransfer 3", "GSvsync 8192"), the length of its bytes (u32) and the bytes
// (a transfer's quadwords, the 8 KB register block at a vsync). Written by `tavri_rom_run --gs-record`, replayed by
// the GS stream benchmark.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace GsRecordFile
{
struct Call
{
	std::string text;
	std::vector<uint8_t> bytes;
};

inline bool Write(const std::string& path, const std::vector<Call>& calls)
{
	std::FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		return false;
	bool ok = true;
	const auto word = [&](uint32_t v)
	{
		const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
							  static_cast<uint8_t>(v >> 24)};
		ok &= std::fwrite(b, 1, 4, file) == 4;
	};
	for (const Call& call : calls)
	{
		word(static_cast<uint32_t>(call.text.size()));
		ok &= std::fwrite(call.text.data(), 1, call.text.size(), file) == call.text.size();
		word(static_cast<uint32_t>(call.bytes.size()));
		ok &= std::fwrite(call.bytes.data(), 1, call.bytes.size(), file) == call.bytes.size();
	}
	ok &= std::fclose(file) == 0;
	return ok;
}

// The calls of the file; false when it cannot be read or ends inside a call.
inline bool Read(const std::string& path, std::vector<Call>& calls)
{
	calls.clear();
	std::FILE* file = std::fopen(path.c_str(), "rb");
	if (!file)
		return false;
	const auto word = [&](uint32_t& v)
	{
		uint8_t b[4];
		if (std::fread(b, 1, 4, file) != 4)
			return false;
		v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
		return true;
	};
	bool ok = true;
	for (uint32_t size; word(size);)
	{
		Call call;
		call.text.resize(size);
		uint32_t bytes = 0;
		if (std::fread(call.text.data(), 1, size, file) != size || !word(bytes))
		{
			ok = false;
			break;
		}
		call.bytes.resize(bytes);
		if (std::fread(call.bytes.data(), 1, bytes, file) != bytes)
		{
			ok = false;
			break;
		}
		calls.push_back(std::move(call));
	}
	std::fclose(file);
	return ok && !calls.empty();
}
} // namespace GsRecordFile
