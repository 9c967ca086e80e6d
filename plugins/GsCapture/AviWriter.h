#pragma once

// An AVI file of presented frames, one video stream, written through libavformat and libavcodec: the library writes
// the container's index and its OpenDML extension past 1 GB, and offers real encoders for the user's codec choice.

#include <memory>
#include <string>
#include <vector>

#include "Utilities/Types.h"

enum class AviCodec
{
	Uncompressed, // raw BGRA, 32 bits per pixel
	Ffv1,         // lossless
	Mjpeg,
};

struct AviCodecInfo
{
	AviCodec codec;
	const char* label; // as the codec dialog lists it
};

// The codecs whose encoder this machine's libavcodec has, in the dialog's order.
std::vector<AviCodecInfo> UsableAviCodecs();
// The label of a codec ("Uncompressed (rawvideo BGRA)", "FFV1 (lossless)", "MJPEG").
const char* AviCodecLabel(AviCodec codec);

class AviWriter
{
public:
	AviWriter();
	~AviWriter(); // closes the file
	AviWriter(const AviWriter&) = delete;
	AviWriter& operator=(const AviWriter&) = delete;

	// Creates the file (replacing one of that name); the stream comes with the first frame. False with the reason
	// in `error` when the file cannot be made.
	bool Open(const std::string& path, std::string& error);
	bool IsOpen() const;

	// The video stream: frames of width x height at `rate` frames per second, encoded with `codec`; the file's
	// header is written here. False with the reason when the encoder refuses.
	bool CreateStream(s32 width, s32 height, s32 rate, AviCodec codec, std::string& error);
	bool HasStream() const;
	s32 StreamWidth() const;
	s32 StreamHeight() const;

	// One key frame of width x height pixels of 4 bytes (blue, green, red, alpha), bottom row first as GL reads a
	// buffer; a frame of another size than the stream's is scaled to it. False with the reason on an error, whose
	// library code (negative) `code` holds when it is given.
	bool WriteFrame(const u8* bgraBottomUp, s32 width, s32 height, std::string& error, int* code = nullptr);
	s64 FramesWritten() const;

	// Tests: the next packet going into the open file fails with this (negative) library code instead, as a full
	// disk would fail it.
	void FailNextWrite(int code);

	// Drains the encoder, writes the index and closes the file. Nothing when no file is open.
	void Close();

private:
	struct State;
	std::unique_ptr<State> m_state;
};
