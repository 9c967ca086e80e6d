#pragma once

// Call-frame information for generated code, so that C++ exceptions travel through it.
//
// Compiled code runs on the frame its enter routine builds: EBP points at a saved EBP with the
// address of the exit routine above it, exactly like an ordinary call from the enter routine, and
// generated code never changes EBP. A C++ function that generated code calls (the event test, a
// memory handler, an interpreter routine) may throw; GCC's unwinder then needs a frame description
// for every return address it meets, or it calls std::terminate. Each range of generated code is
// therefore described to libgcc (__register_frame) while it exists:
//   - code that runs on the block frame (the code caches, the dispatcher page, the vtlb stubs):
//     CFA = EBP + 8, return address at CFA - 4, the caller's EBP at CFA - 8;
//   - the exit routine, which the unwinder reaches as the "caller" of that frame (it looks up the
//     return address - 1): the same, with the enter routine's saved EBX, ESI and EDI at CFA - 12,
//     - 16 and - 20.
// Unwinding from the exit routine's frame lands in the C++ caller of the enter routine with every
// callee-saved register restored.

#include "Utilities/Types.h"

#include <memory>

enum class RecFrameKind
{
	Block,     // runs on the block frame
	EnterExit, // the exit routine: the enter routine's frame with the saved EBX, ESI and EDI
	IopFrame,  // IOP code: ESP as the IOP enter routine left it (its return address and saved EDI, ESI
			   // and EBX above), EBP untouched
};

// One registered range; deregistered when destroyed.
class RecUnwindRange
{
public:
	RecUnwindRange(uptr begin, uptr end, RecFrameKind kind);
	~RecUnwindRange();
	RecUnwindRange(const RecUnwindRange&) = delete;
	RecUnwindRange& operator=(const RecUnwindRange&) = delete;

	uptr Begin() const { return m_begin; }
	uptr End() const { return m_end; }

	// The CIE and FDE bytes handed to the unwinder, ending with the zero terminator.
	const u8* FrameData() const { return m_data.get(); }
	size_t FrameDataSize() const { return m_size; }

private:
	uptr m_begin;
	uptr m_end;
	std::unique_ptr<u8[]> m_data;
	size_t m_size = 0;
};

// Tests: every registered range deregistered (an exception through generated code then ends the
// program), and registered again.
void recUnwindSuspendAll();
void recUnwindResumeAll();

// The frame description of a range: one CIE (version 1, "zR", absolute pointers) and one FDE.
size_t recBuildFrameData(uptr begin, uptr end, RecFrameKind kind, u8* out, size_t capacity);
