#pragma once

// The VIF unpack recompiler: one code cache of generated unpack routines per VIF.

// Reserves VIF idx's code cache ("VIF%u Unpack Recompiler Cache"); throws Exception::OutOfMemory.
void nVifReserve(int idx);
// Frees VIF idx's cache and its routine tables.
void nVifRelease(int idx);
// Drops every compiled unpack routine of VIF idx.
void nVifReset(int idx);
