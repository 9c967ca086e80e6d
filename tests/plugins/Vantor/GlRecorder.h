#pragma once

// A layer over the plug-in's GL function table for the tests: it records every call the device makes (name and
// arguments, in order), counts the GL objects alive, and lets a test put a fake driver under the device by
// changing the entries the layer forwards to.
//
// The device loads its table whenever it makes a context current; the recorder puts itself over each load
// (OnGlFunctionsLoaded) for as long as it exists. One recorder at a time.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GlFunctions.h"

struct GlArg
{
	enum Kind
	{
		Integer,
		Float,
		Pointer,
	};
	Kind kind;
	long long integer;
	double real;
	const void* pointer;
};

struct GlCall
{
	std::string name; // "glEnable"
	std::vector<GlArg> args;

	long long Int(size_t i) const { return args.at(i).integer; }
	double Real(size_t i) const { return args.at(i).real; }
	// "glEnable(2929)"
	std::string Text() const;
};

class GlRecorder
{
public:
	// Changes what the layer forwards to, after every load of the table (a fake driver).
	using Fake = std::function<void(GlFunctionTable& driver)>;

	explicit GlRecorder(Fake fake = {});
	~GlRecorder();
	GlRecorder(const GlRecorder&) = delete;
	GlRecorder& operator=(const GlRecorder&) = delete;

	// What the layer's entries call: the driver's table, as the fake left it.
	GlFunctionTable driver = {};
	bool recording = true;
	std::vector<GlCall> calls;
	// Names of the GL objects alive, by kind ("texture", "buffer", "framebuffer", "renderbuffer", "list",
	// "program", "pipeline").
	std::map<std::string, std::set<GLuint>> live;

	void Clear() { calls.clear(); }
	std::vector<std::string> Names() const;
	// The calls of one function.
	std::vector<GlCall> CallsOf(const std::string& name) const;
	size_t LiveObjects() const;

	// Puts the layer over the table as it is now (a table loaded before the recorder was made).
	void Install();

	static GlRecorder* Active();

private:
	Fake m_fake;
	void (*m_previousHook)() = nullptr;
};

// True when the calls hold the wanted ones in this order (other calls may lie between). A wanted entry is a
// function name ("glEnable") or a whole call ("glEnable(2929)"). The first entry not found goes to `missing`.
bool ContainsInOrder(const std::vector<GlCall>& calls, const std::vector<std::string>& wanted,
					 std::string* missing = nullptr);
