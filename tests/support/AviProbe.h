#pragma once

// What ffprobe and ffmpeg read from a video file: the first video stream's codec, size, rate and packet count, and
// its frames decoded to 32-bit pixels (blue, green, red, alpha), top row first.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utilities/Types.h"

struct AviProbe
{
	std::string codec; // "rawvideo", "ffv1", "mjpeg"; empty when ffprobe read no stream
	int width = 0, height = 0;
	std::string rate; // "50/1"
	long packets = -1;
};

inline std::string ReadCommandOutput(const std::string& command)
{
	std::string out;
	if (std::FILE* pipe = ::popen(command.c_str(), "r"))
	{
		char block[65536];
		for (size_t n; (n = std::fread(block, 1, sizeof(block), pipe)) > 0;)
			out.append(block, n);
		::pclose(pipe);
	}
	return out;
}

inline AviProbe ProbeAvi(const std::string& path)
{
	const std::string out = ReadCommandOutput(
		"ffprobe -v error -select_streams v:0 -count_packets -show_entries "
		"stream=codec_name,width,height,r_frame_rate,nb_read_packets -of default=noprint_wrappers=1 '" +
		path + "' 2>/dev/null");
	AviProbe probe;
	size_t at = 0;
	while (at < out.size())
	{
		const size_t end = out.find('\n', at);
		const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
		at = end == std::string::npos ? out.size() : end + 1;
		const size_t eq = line.find('=');
		if (eq == std::string::npos)
			continue;
		const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
		if (key == "codec_name")
			probe.codec = value;
		else if (key == "width")
			probe.width = std::atoi(value.c_str());
		else if (key == "height")
			probe.height = std::atoi(value.c_str());
		else if (key == "r_frame_rate")
			probe.rate = value;
		else if (key == "nb_read_packets")
			probe.packets = std::atol(value.c_str());
	}
	return probe;
}

// The first `count` frames of the file, each width x height x 4 bytes.
inline std::vector<std::vector<u8>> DecodeAviFrames(const std::string& path, int width, int height, int count)
{
	const std::string bytes = ReadCommandOutput("ffmpeg -v error -i '" + path + "' -frames:v " + std::to_string(count) +
												" -f rawvideo -pix_fmt bgra - 2>/dev/null");
	const size_t frameBytes = static_cast<size_t>(width) * height * 4;
	std::vector<std::vector<u8>> frames;
	for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
		frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
	return frames;
}
