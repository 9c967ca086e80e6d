/*
 * Supplies one shared table of maker functions for the six VU engines, built on first use and
 * reached through either accessor, and defines the flags that tests may set.
 */
#include "System/RecompilerStandIns.h"

#include "VU/VuInterpreter.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/superVU/SuperVuProvider.h"

RecompilerStandIns::Slots RecompilerStandIns::present = {false, {false, false}};

const VuProviderFactories& RecompilerStandIns::VuFactories()
{
	static const VuProviderFactories factories = {
		&MakeSuperVU0Provider, &MakeSuperVU1Provider, &MakeMicroVU0Provider,
		&MakeMicroVU1Provider, &MakeIntVU0Provider,   &MakeIntVU1Provider,
	};
	return factories;
}

const VuProviderFactories& DefaultVuProviderFactories()
{
	return RecompilerStandIns::VuFactories();
}
