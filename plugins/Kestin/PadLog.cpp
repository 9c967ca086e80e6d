/*
 * Keeps a text log of pad traffic. Bytes of both directions gather in one static buffer whether or
 * not logging is on; opening the next transfer formats them as two lines, appends these and
 * empties the buffer. Free text bypasses the buffer, so it can land ahead of a transfer that began
 * before it.
 */
#include "PadLog.h"

#include "Settings.h"

#include <cstdio>
#include <string>

namespace Kestin
{
const char* const PadLogPath = "logs/padLog.txt";

namespace
{
constexpr int MaxLoggedBytes = 49;

struct TransferBytes
{
	uint8_t received[MaxLoggedBytes];
	uint8_t sent[MaxLoggedBytes];
	int receivedCount = 0;
	int sentCount = 0;
} s_transfer;

void Append(const std::string& text)
{
	// Opened and closed for each append, so nothing stays in a stdio buffer between calls; text is
	// dropped if the file can't be opened.
	if (std::FILE* file = std::fopen(PadLogPath, "ab"))
	{
		std::fwrite(text.data(), 1, text.size(), file);
		std::fclose(file);
	}
}

// "%02X (%02X) " and then "%02X " per byte, the last blank replaced by the line's end.
std::string Line(const uint8_t* bytes, int count, const char* end)
{
	std::string line;
	char text[16];
	for (int i = 0; i < count; ++i)
	{
		if (i == 1)
			std::snprintf(text, sizeof(text), "(%02X) ", bytes[i]);
		else
			std::snprintf(text, sizeof(text), "%02X ", bytes[i]);
		line += text;
	}
	// With no bytes there is no trailing blank, and pop_back on an empty string is undefined.
	if (!line.empty())
		line.pop_back();
	return line + end;
}
} // namespace

void PadLogWrite(const char* text)
{
	if (g_settings.logging)
		Append(text);
}

void PadLogStartTransfer()
{
	if (g_settings.logging && s_transfer.receivedCount > 1)
		Append(Line(s_transfer.received, s_transfer.receivedCount, "\n") +
			   Line(s_transfer.sent, s_transfer.sentCount, "\n\n"));
	s_transfer.receivedCount = 0;
	s_transfer.sentCount = 0;
}

void PadLogReceived(uint8_t value)
{
	if (s_transfer.receivedCount < MaxLoggedBytes)
		s_transfer.received[s_transfer.receivedCount++] = value;
}

void PadLogSent(uint8_t value)
{
	if (s_transfer.sentCount < MaxLoggedBytes)
		s_transfer.sent[s_transfer.sentCount++] = value;
}
} // namespace Kestin
