#pragma once
// The IEC numeric functions that downloaded PLC programs import by name:
// LREAL arguments, results in ST(0) (TRUNC: a DINT in EAX). The functions
// are the host's double-precision mathematics library; domain errors give
// what it gives (NaN, infinities), silently.

#include <cstdint>

#include "plclink/libs/plc_types.h"

extern "C" {
PLC_ENTRY long double real_abs(double x);
PLC_ENTRY long double SIN(double x);
PLC_ENTRY long double COS(double x);
PLC_ENTRY long double TAN(double x);
PLC_ENTRY long double ASIN(double x);
PLC_ENTRY long double ACOS(double x);
PLC_ENTRY long double ATAN(double x);
// Natural logarithm.
PLC_ENTRY long double LN(double x);
// Logarithm to base 10.
PLC_ENTRY long double LOG(double x);
PLC_ENTRY long double EXP(double x);
PLC_ENTRY long double SQRT(double x);
// x to the power y.
PLC_ENTRY long double EXPT(double x, double y);
// The integer part, toward zero (floor above 0, ceiling below), its low 32
// bits; 0 for NaN, infinities and values beyond +-2^63.
PLC_ENTRY std::int32_t TRUNC(double x);
}
