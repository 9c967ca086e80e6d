#pragma once

// DevelLogEnabled set (or cleared) for the lifetime of the object.

#include "Utilities/VirtualMemory.h"

class DevelLogGuard
{
public:
	explicit DevelLogGuard(bool on = true) : m_saved(DevelLogEnabled) { DevelLogEnabled = on; }
	~DevelLogGuard() { DevelLogEnabled = m_saved; }
	DevelLogGuard(const DevelLogGuard&) = delete;
	DevelLogGuard& operator=(const DevelLogGuard&) = delete;

private:
	bool m_saved;
};
