/*
 * Checks the built Vantor shared library from outside, as a host would meet it: one test compares
 * its defined symbols with a fixed list, the other loads it with dlopen and calls its identity
 * functions through dlsym.
 */
#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "PluginInterface.h"
#include "SharedLibraryExports.h"

namespace
{
TEST(VantorLibrary, ExportsExactlyTheGsInterfaceItImplements)
{
	const std::set<std::string> expected = {"KOVAgetLibType", "KOVAgetLibName", "KOVAgetLibVersion2",
											"GSinit",         "GSshutdown",     "GSsetSettingsDir",
											"GSopen",         "GSclose",        "GSreset",
											"GSsetBaseMem",   "GSwriteCSR",     "GSirqCallback",
											"GSgifSoftReset", "GSgifTransfer",  "GSgifTransfer1",
											"GSgifTransfer2", "GSgifTransfer3", "GSgetLastTag",
											"GSreadFIFO",     "GSreadFIFO2",    "GSvsync",
											"GSsetFrameSkip", "GSsetGameCRC",   "GSchangeSaveState",
											"GSfreeze",       "GSmakeSnapshot", "GSsetupRecording",
											"GSkeyEvent",     "GStest",         "GSconfigure",
											"GSabout"};
	// The set drops duplicates, so a name listed twice would show here as 30 instead of quietly
	// shortening the list.
	ASSERT_EQ(expected.size(), 31u);
	EXPECT_EQ(DefinedExports(TAVRI_NM, VANTOR_SO), expected);
}

TEST(VantorLibrary, IdentifiesItselfAsAGsPlugIn)
{
	// RTLD_NOW resolves undefined functions at load, so one that is missing fails here and not at
	// its first call.
	void* library = dlopen(VANTOR_SO, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	auto getType = reinterpret_cast<KOVAgetLibTypeFn>(dlsym(library, "KOVAgetLibType"));
	auto getName = reinterpret_cast<KOVAgetLibNameFn>(dlsym(library, "KOVAgetLibName"));
	auto getVersion = reinterpret_cast<KOVAgetLibVersion2Fn>(dlsym(library, "KOVAgetLibVersion2"));
	ASSERT_TRUE(getType && getName && getVersion);
	EXPECT_EQ(getType(), 1u);
	EXPECT_STREQ(getName(), "Vantor RX ");
	for (uint32_t asked : {0u, 6u, 0xFFFFFFFFu})
		EXPECT_EQ(getVersion(asked), 0x00060003u) << asked;
	EXPECT_EQ(dlclose(library), 0);
}
} // namespace
