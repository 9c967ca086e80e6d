#pragma once

// Savestates: the state stream and its section tags, and the failures of loading a state.

#include "Utilities/Exceptions.h"

namespace Exception
{
// A savestate that cannot be loaded: a damaged or cut stream, a bad archive, a plug-in that refused its block.
// The archive code names the savestate file; the stream's own errors carry no name.
class SaveStateLoadError : public BadStream
{
	DEFINE_STREAM_EXCEPTION(SaveStateLoadError, BadStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};
} // namespace Exception
