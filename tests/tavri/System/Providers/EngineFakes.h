#pragma once

// Recording stand-ins for the engines and caches the provider pack drives: the EE and IOP
// interpreters, and the calls of the real EE recompiler and VIF unpack caches. Every call is appended to EngineCalls().

#include <string>
#include <vector>

std::vector<std::string>& EngineCalls();

// The next nVifReserve of that VIF finds no host memory and throws Exception::OutOfMemory.
extern int g_failVifReserve;
// While set, the EE recompiler's reserve finds no host memory.
extern bool g_failEeRecReserve;
extern bool g_failIopRecReserve;
