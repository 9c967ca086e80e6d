#pragma once

// The register tables as a test found them, put back when it ends: frame skipping swaps them, and without
// GSinit's copy its end would leave the drawing handlers off for every later test of the program.

#include <cstring>

#include "BriselRegisters.h"

class KeptRegisterTables
{
public:
	KeptRegisterTables()
	{
		std::memcpy(m_packed, PackedRegHandlers, sizeof(m_packed));
		std::memcpy(m_ad, AdRegHandlers, sizeof(m_ad));
		std::memcpy(m_saved, savedPackedHandlers, sizeof(m_saved));
		m_state = frameSkipState;
	}
	~KeptRegisterTables()
	{
		std::memcpy(PackedRegHandlers, m_packed, sizeof(m_packed));
		std::memcpy(AdRegHandlers, m_ad, sizeof(m_ad));
		std::memcpy(savedPackedHandlers, m_saved, sizeof(m_saved));
		frameSkipState = m_state;
	}
	KeptRegisterTables(const KeptRegisterTables&) = delete;
	KeptRegisterTables& operator=(const KeptRegisterTables&) = delete;

private:
	GsRegHandler m_packed[16], m_ad[256], m_saved[16];
	s32 m_state;
};
