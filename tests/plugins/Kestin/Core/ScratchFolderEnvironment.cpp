// Every test of the plug-in's units runs in a scratch folder of its own (the plug-in makes "inis" and "logs" and
// writes its settings file below the current folder), with no back-end filling the device list.

#include "KestinTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ScratchFolderEnvironment : public testing::Environment
{
public:
	void SetUp() override
	{
		m_folder = std::make_unique<ScratchWorkingFolder>();
		// Tests choose the back-ends they want; by default the list holds what the settings file names.
		Kestin::g_backEnds.clear();
	}
	void TearDown() override { m_folder.reset(); }

private:
	std::unique_ptr<ScratchWorkingFolder> m_folder;
};

[[maybe_unused]] testing::Environment* const s_environment =
	testing::AddGlobalTestEnvironment(new ScratchFolderEnvironment);
} // namespace
