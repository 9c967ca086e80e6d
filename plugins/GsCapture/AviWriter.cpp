#include "AviWriter.h"

#include <dlfcn.h>

#include <utility>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace
{
// The codec libraries pull in encoder libraries that lose what they allocate when they are loaded at the plug-in's
// load and unloaded at its unload: a host that unloads and loads the GS plug-in again would leak it each time. Once
// loaded they stay for the life of the process.
[[maybe_unused]] const bool CodecLibrariesStayLoaded = []
{
	for (const char* library : {"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
								"libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)})
		dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
	return true;
}();

struct CodecEntry
{
	AviCodec codec;
	AVCodecID id;
	AVPixelFormat format; // what the encoder is fed
	const char* label;
};

// AV_PIX_FMT_BGRA is the byte order blue, green, red, alpha that the frames come in; FFV1 takes it as its packed
// RGB32 on a little-endian host. MJPEG takes full-range YUV, as JPEG has it.
const CodecEntry Codecs[] = {
	{AviCodec::Uncompressed, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA, "Uncompressed (rawvideo BGRA)"},
	{AviCodec::Ffv1, AV_CODEC_ID_FFV1, AV_PIX_FMT_BGRA, "FFV1 (lossless)"},
	{AviCodec::Mjpeg, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUV420P, "MJPEG"},
};

const CodecEntry& EntryOf(AviCodec codec)
{
	for (const CodecEntry& entry : Codecs)
		if (entry.codec == codec)
			return entry;
	return Codecs[0];
}

std::string ErrorText(int code)
{
	char text[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(code, text, sizeof(text));
	return text;
}
} // namespace

std::vector<AviCodecInfo> UsableAviCodecs()
{
	std::vector<AviCodecInfo> usable;
	for (const CodecEntry& entry : Codecs)
		if (avcodec_find_encoder(entry.id))
			usable.push_back({entry.codec, entry.label});
	return usable;
}

const char* AviCodecLabel(AviCodec codec)
{
	return EntryOf(codec).label;
}

struct AviWriter::State
{
	AVFormatContext* format = nullptr;
	AVCodecContext* encoder = nullptr;
	AVStream* stream = nullptr;
	AVFrame* frame = nullptr;
	AVPacket* packet = nullptr;
	SwsContext* scaler = nullptr;
	bool headerWritten = false;
	bool streamRefused = false; // a failed stream set-up leaves the file without one for good
	s64 frames = 0;

	~State()
	{
		sws_freeContext(scaler);
		av_packet_free(&packet);
		av_frame_free(&frame);
		avcodec_free_context(&encoder);
		if (format)
		{
			avio_closep(&format->pb);
			avformat_free_context(format);
		}
	}

	// A write error the next packet reports instead of being written (tests: a full disk).
	int injectedWriteError = 0;

	// Every packet the encoder has ready goes into the file.
	int DrainPackets()
	{
		for (;;)
		{
			int result = avcodec_receive_packet(encoder, packet);
			if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
				return 0;
			if (result < 0)
				return result;
			av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
			packet->stream_index = stream->index;
			result =
				injectedWriteError ? std::exchange(injectedWriteError, 0) : av_interleaved_write_frame(format, packet);
			av_packet_unref(packet);
			if (result < 0)
				return result;
		}
	}
};

AviWriter::AviWriter() = default;

void AviWriter::FailNextWrite(int code)
{
	if (m_state)
		m_state->injectedWriteError = code;
}

AviWriter::~AviWriter()
{
	Close();
}

bool AviWriter::Open(const std::string& path, std::string& error)
{
	Close();
	// The library's own notes would go to the host's standard error; its failures come back as results.
	av_log_set_level(AV_LOG_ERROR);
	auto state = std::make_unique<State>();
	int result = avformat_alloc_output_context2(&state->format, nullptr, "avi", path.c_str());
	if (result < 0 || !state->format)
	{
		error = "the AVI format is not available: " + ErrorText(result);
		return false;
	}
	result = avio_open(&state->format->pb, path.c_str(), AVIO_FLAG_WRITE);
	if (result < 0)
	{
		error = path + ": " + ErrorText(result);
		return false;
	}
	m_state = std::move(state);
	return true;
}

bool AviWriter::IsOpen() const
{
	return m_state != nullptr;
}

bool AviWriter::CreateStream(s32 width, s32 height, s32 rate, AviCodec codec, std::string& error)
{
	if (!m_state || m_state->headerWritten || m_state->streamRefused)
	{
		error = !m_state                 ? "no file is open"
				: m_state->headerWritten ? "the stream exists already"
										 : "the stream could not be made";
		return false;
	}
	if (width <= 0 || height <= 0 || rate <= 0)
	{
		error = "bad frame size or rate";
		return false;
	}
	State& s = *m_state;
	s.streamRefused = true; // until the header is written
	const CodecEntry& entry = EntryOf(codec);
	const AVCodec* encoder = avcodec_find_encoder(entry.id);
	if (!encoder)
	{
		error = std::string("no encoder for ") + entry.label;
		return false;
	}
	s.encoder = avcodec_alloc_context3(encoder);
	s.frame = av_frame_alloc();
	s.packet = av_packet_alloc();
	if (!s.encoder || !s.frame || !s.packet)
	{
		error = "out of memory";
		return false;
	}
	s.encoder->width = width;
	s.encoder->height = height;
	s.encoder->pix_fmt = entry.format;
	s.encoder->time_base = AVRational{1, rate};
	s.encoder->framerate = AVRational{rate, 1};
	s.encoder->gop_size = 1; // every frame a key frame
	if (codec == AviCodec::Mjpeg)
	{
		s.encoder->flags |= AV_CODEC_FLAG_QSCALE;
		s.encoder->global_quality = FF_QP2LAMBDA * 2;
		s.encoder->color_range = AVCOL_RANGE_JPEG;
	}
	if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
		s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	int result = avcodec_open2(s.encoder, encoder, nullptr);
	if (result < 0)
	{
		error = std::string(entry.label) + ": " + ErrorText(result);
		return false;
	}
	s.frame->format = entry.format;
	s.frame->width = width;
	s.frame->height = height;
	result = av_frame_get_buffer(s.frame, 0);
	if (result < 0)
	{
		error = ErrorText(result);
		return false;
	}
	s.stream = avformat_new_stream(s.format, nullptr);
	if (!s.stream)
	{
		error = "out of memory";
		return false;
	}
	s.stream->time_base = s.encoder->time_base;
	s.stream->avg_frame_rate = s.encoder->framerate;
	result = avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
	if (result >= 0)
		result = avformat_write_header(s.format, nullptr);
	if (result < 0)
	{
		error = "AVI header: " + ErrorText(result);
		return false;
	}
	s.headerWritten = true;
	s.streamRefused = false;
	return true;
}

bool AviWriter::HasStream() const
{
	return m_state && m_state->headerWritten;
}

s32 AviWriter::StreamWidth() const
{
	return HasStream() ? m_state->encoder->width : 0;
}

s32 AviWriter::StreamHeight() const
{
	return HasStream() ? m_state->encoder->height : 0;
}

bool AviWriter::WriteFrame(const u8* bgraBottomUp, s32 width, s32 height, std::string& error, int* code)
{
	if (code)
		*code = 0;
	if (!HasStream())
	{
		error = "no stream";
		return false;
	}
	if (!bgraBottomUp || width <= 0 || height <= 0)
	{
		error = "no frame";
		return false;
	}
	State& s = *m_state;
	const auto fail = [&](int result, const char* what)
	{
		if (code)
			*code = result;
		error = std::string(what) + ": " + ErrorText(result);
		return false;
	};
	s.scaler = sws_getCachedContext(s.scaler, width, height, AV_PIX_FMT_BGRA, s.encoder->width, s.encoder->height,
									s.encoder->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
	if (!s.scaler)
		return fail(AVERROR(EINVAL), "frame conversion");
	if (s.encoder->color_range == AVCOL_RANGE_JPEG)
	{
		// Full-range YUV out of the RGB in.
		const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
		sws_setColorspaceDetails(s.scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
	}
	int result = av_frame_make_writable(s.frame);
	if (result < 0)
		return fail(result, "frame buffer");
	// The last row first with a negative stride: the encoder sees the picture top row first.
	const int stride = width * 4;
	const u8* top = bgraBottomUp + static_cast<size_t>(height - 1) * stride;
	const int topStride = -stride;
	sws_scale(s.scaler, &top, &topStride, 0, height, s.frame->data, s.frame->linesize);
	s.frame->pts = s.frames;
	s.frame->quality = s.encoder->global_quality;
	s.frame->pict_type = AV_PICTURE_TYPE_I;
	result = avcodec_send_frame(s.encoder, s.frame);
	if (result >= 0)
		result = s.DrainPackets();
	if (result < 0)
		return fail(result, "frame write");
	++s.frames;
	return true;
}

s64 AviWriter::FramesWritten() const
{
	return m_state ? m_state->frames : 0;
}

void AviWriter::Close()
{
	if (!m_state)
		return;
	State& s = *m_state;
	if (s.headerWritten)
	{
		if (avcodec_send_frame(s.encoder, nullptr) >= 0)
			s.DrainPackets();
		av_write_trailer(s.format);
	}
	m_state.reset();
}
