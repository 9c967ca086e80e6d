/*
 * The entries of the global table `gl` are swapped for generated functions that log the call, keep
 * `live` up to date and forward to `driver`. Loading the table runs InstallHooks, which calls
 * Install on the recorder in Current; Install copies `gl` into `driver`, lets the fake change that
 * copy and then writes the hooks into `gl`. The hooks are plain functions without a user pointer,
 * so they reach their recorder through Current and need it to be non-null for as long as they sit
 * in the table.
 */
#include "GlRecorder.h"

#include <cstdio>
#include <type_traits>

namespace
{
GlRecorder* Current = nullptr;

// The types are compared first because `==` between member pointers of unrelated types would not
// compile. Entries with different signatures therefore give false without the values being looked
// at.
template <auto A, auto B>
constexpr bool SameEntry()
{
	if constexpr (std::is_same_v<decltype(A), decltype(B)>)
		return A == B;
	else
		return false;
}

// Numbers fill both `integer` and `real`, so GlCall::Int and GlCall::Real work on either kind; a
// float is cut toward zero, so 0.5 is kept as integer 0 and real 0.5. Of a pointer only the
// address is kept, and the data behind it may be gone when a test looks.
template <class T>
GlArg ToArg(T value)
{
	if constexpr (std::is_pointer_v<T>)
		return {GlArg::Pointer, 0, 0.0, reinterpret_cast<const void*>(value)};
	else if constexpr (std::is_floating_point_v<T>)
		return {GlArg::Float, static_cast<long long>(value), static_cast<double>(value), nullptr};
	else
		return {GlArg::Integer, static_cast<long long>(value), static_cast<double>(value), nullptr};
}

// Must run after the driver has filled the array. Name 0 is no object in GL and is skipped.
void Add(const char* kind, GLsizei n, const GLuint* names)
{
	for (GLsizei i = 0; names && i < n; ++i)
		if (names[i])
			Current->live[kind].insert(names[i]);
}

// Erasing a name that is not in the set does nothing, so deleting 0 or an unknown name needs no
// check.
void Remove(const char* kind, GLsizei n, const GLuint* names)
{
	for (GLsizei i = 0; names && i < n; ++i)
		Current->live[kind].erase(names[i]);
}

// The objects a call makes or deletes.
template <auto M, class... A>
void Track(A... a)
{
	const auto args = std::make_tuple(a...);
	// The choice has to be made at compile time, since `std::get<1>` would not compile for an
	// entry with fewer arguments. DeleteLists takes a first name and a count rather than an array:
	// (5, 3) erases 5, 6 and 7.
	if constexpr (SameEntry<M, &GlFunctionTable::GenTextures>())
		Add("texture", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteTextures>())
		Remove("texture", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::GenBuffers>())
		Add("buffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteBuffers>())
		Remove("buffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::GenFramebuffersEXT>())
		Add("framebuffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteFramebuffersEXT>())
		Remove("framebuffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::GenRenderbuffersEXT>())
		Add("renderbuffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteRenderbuffersEXT>())
		Remove("renderbuffer", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::GenProgramPipelines>())
		Add("pipeline", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteProgramPipelines>())
		Remove("pipeline", std::get<0>(args), std::get<1>(args));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteLists>())
		for (GLsizei i = 0; i < std::get<1>(args); ++i)
			Current->live["list"].erase(std::get<0>(args) + static_cast<GLuint>(i));
	else if constexpr (SameEntry<M, &GlFunctionTable::DeleteProgram>())
		Current->live["program"].erase(std::get<0>(args));
}

template <auto M, class Fn>
struct Hook;

// Keyed by the member as well as the signature, so two entries of the same type still get their
// own `label` and their own Call address.
template <auto M, class R, class... A>
struct Hook<M, R (*)(A...)>
{
	static inline const char* label = nullptr;

	static R Call(A... a)
	{
		GlRecorder& r = *Current;
		// Turning `recording` off stops only the log; `live` is still kept up to date.
		if (r.recording)
			r.calls.push_back({label, {ToArg(a)...}});
		// Deleted names are read before the driver sees them; made ones after.
		constexpr bool deletes =
			SameEntry<M, &GlFunctionTable::DeleteTextures>() || SameEntry<M, &GlFunctionTable::DeleteBuffers>() ||
			SameEntry<M, &GlFunctionTable::DeleteFramebuffersEXT>() ||
			SameEntry<M, &GlFunctionTable::DeleteRenderbuffersEXT>() ||
			SameEntry<M, &GlFunctionTable::DeleteProgramPipelines>() || SameEntry<M, &GlFunctionTable::DeleteLists>() ||
			SameEntry<M, &GlFunctionTable::DeleteProgram>();
		if constexpr (deletes)
			Track<M>(a...);
		if constexpr (std::is_void_v<R>)
		{
			(r.driver.*M)(a...);
			if constexpr (!deletes)
				Track<M>(a...);
		}
		else
		{
			R result = (r.driver.*M)(a...);
			if constexpr (SameEntry<M, &GlFunctionTable::GenLists>())
			{
				// GenLists returns the first name of a block: result 10 with range 3 adds 10, 11
				// and 12. A result of 0 means failure and adds nothing.
				const auto range = std::get<0>(std::make_tuple(a...));
				for (GLsizei i = 0; result && i < range; ++i)
					Current->live["list"].insert(result + static_cast<GLuint>(i));
			}
			else if constexpr (SameEntry<M, &GlFunctionTable::CreateShaderProgramv>())
			{
				if (result)
					Current->live["program"].insert(result);
			}
			return result;
		}
	}
};

// `decltype` of the member access is a reference to the function pointer, which the Hook
// specialization would not match until the reference is removed.
template <auto M>
using HookOf = Hook<M, std::remove_reference_t<decltype(std::declval<GlFunctionTable&>().*M)>>;

void InstallHooks()
{
	if (Current)
		Current->Install();
}
} // namespace

std::string GlCall::Text() const
{
	std::string text = name + "(";
	for (size_t i = 0; i < args.size(); ++i)
	{
		if (i)
			text += ", ";
		char value[64];
		switch (args[i].kind)
		{
			// The text has to match what tests write for ContainsInOrder: `%g` prints 1.0 as "1"
			// and keeps six significant digits.
			case GlArg::Integer: std::snprintf(value, sizeof(value), "%lld", args[i].integer); break;
			case GlArg::Float: std::snprintf(value, sizeof(value), "%g", args[i].real); break;
			case GlArg::Pointer: std::snprintf(value, sizeof(value), "%p", args[i].pointer); break;
		}
		text += value;
	}
	return text + ")";
}

GlRecorder::GlRecorder(Fake fake) : m_fake(std::move(fake))
{
	// This only arranges for later loads to be hooked. A table that is already loaded stays as it
	// is until Install is called.
	Current = this;
	m_previousHook = OnGlFunctionsLoaded;
	OnGlFunctionsLoaded = &InstallHooks;
}

GlRecorder::~GlRecorder()
{
	// The table goes back to the driver as the fake left it, so that a device still alive keeps working.
	if (gl.GetError)
		gl = driver;
	OnGlFunctionsLoaded = m_previousHook;
	Current = nullptr;
}

void GlRecorder::Install()
{
	// `gl` must hold the driver's own entries here. Copying a table that is already hooked would
	// make each hook forward to itself without end.
	driver = gl;
	if (m_fake)
		m_fake(driver);
// An entry that is null in `driver` stays null in `gl`, so a fake can make a function look
// unsupported by clearing it.
#define RECORDER_HOOK(result, name, params)                                                                            \
	HookOf<& GlFunctionTable::name>::label = "gl" #name;                                                               \
	gl.name = driver.name ? &HookOf<&GlFunctionTable::name>::Call : nullptr;
	VANTOR_GL_FUNCTIONS(RECORDER_HOOK)
#undef RECORDER_HOOK
}

GlRecorder* GlRecorder::Active()
{
	return Current;
}

std::vector<std::string> GlRecorder::Names() const
{
	std::vector<std::string> names;
	names.reserve(calls.size());
	for (const GlCall& call : calls)
		names.push_back(call.name);
	return names;
}

std::vector<GlCall> GlRecorder::CallsOf(const std::string& name) const
{
	std::vector<GlCall> found;
	for (const GlCall& call : calls)
		if (call.name == name)
			found.push_back(call);
	return found;
}

size_t GlRecorder::LiveObjects() const
{
	size_t count = 0;
	for (const auto& [kind, names] : live)
		count += names.size();
	return count;
}

bool ContainsInOrder(const std::vector<GlCall>& calls, const std::vector<std::string>& wanted, std::string* missing)
{
	// `at` only moves forward, and each wanted entry takes the earliest match left.
	size_t at = 0;
	for (const std::string& entry : wanted)
	{
		const bool whole = entry.find('(') != std::string::npos;
		while (at < calls.size() && (whole ? calls[at].Text() : calls[at].name) != entry)
			++at;
		if (at == calls.size())
		{
			if (missing)
				*missing = entry;
			return false;
		}
		// Steps past the match so that one call cannot serve two wanted entries: with calls A, B,
		// A the list A, A is found, while B, B fails on the second B.
		++at;
	}
	return true;
}
