#pragma once

// The sampling profiler's registry of named host code ranges: each recompiler's code cache registers
// its range when it reserves its memory and removes it when the memory goes, so that a sample of a
// host instruction pointer can be counted against the recompiler that produced the code.

#include "Utilities/Types.h"

#include <wx/string.h>

struct ProfilerRange
{
	uptr begin;
	uptr end; // the last byte
	u32 length;
	wxString name;
	u32 hits; // samples counted since the last report
};

// Appends the range unless one of that name is registered already.
void ProfilerRegisterSource(const wxString& name, const void* base, u32 length);
// Removes the first range of that name; nothing when there is none.
void ProfilerTerminateSource(const wxString& name);
// Counts a sample against the first range that holds the address; false when none does.
bool ProfilerLookup(uptr address);
