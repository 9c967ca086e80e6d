#pragma once

// Kestin's log, "logs/padLog.txt", written only while the "Logging" setting is on: the lifecycle's lines and
// the bytes of every pad transfer.
//
// A transfer's bytes are collected as it goes (at most 49 each way) and written when the next transfer opens: a
// line of the bytes received and a line of the bytes sent, each beginning with its first two bytes as
// "%02X (%02X) ".

#include <cstdint>

namespace Kestin
{
extern const char* const PadLogPath;

// Appends the text to the log when logging is on.
void PadLogWrite(const char* text);

// Writes the transfer collected so far (when it holds more than one pair of bytes) and starts a new one.
void PadLogStartTransfer();
void PadLogReceived(uint8_t value);
void PadLogSent(uint8_t value);
} // namespace Kestin
