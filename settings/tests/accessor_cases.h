// Rows of the accessor tables: one setting of a kind, reached through its own named functions,
// with where it is stored and the rule its kind keeps. Built from the same rows that generate
// the accessors, so a table walks every accessor of the kind.
#pragma once

#include <settings/devmode.h>

#include "accessors/family.h"

namespace qvtest {

struct TextCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*, LPWSTR, DWORD*);
  BOOL (*set)(const QuorvaneDEVMODE*, LPCWSTR);
  const WCHAR* section;
  const WCHAR* value;
  DWORD limit;
};
struct SwitchCase {
  const char* name;
  BOOL (*get)(const QuorvaneDEVMODE*);
  BOOL (*set)(const QuorvaneDEVMODE*, BOOL);
  const WCHAR* section;
  const WCHAR* value;
  qvsettings::SwitchRule rule;
};
struct DwordCase {
  const char* name;
  DWORD (*get)(const QuorvaneDEVMODE*);
  BOOL (*set)(const QuorvaneDEVMODE*, DWORD);
  const WCHAR* section;
  const WCHAR* value;
  DWORD defaultValue;
  bool boolean;
  DWORD lowest;
  DWORD highest;
};

}  // namespace qvtest

#define TEXT_CASE(N, S, V, L) {#N, &REG_Get##N, &REG_Set##N, S, V, L},
#define SWITCH_CASE(N, S, V, R) {#N, &REG_Get##N, &REG_Set##N, S, V, R},
#define DWORD_CASE(N, S, V, D, B, LO, HI) {#N, &REG_Get##N, &REG_Set##N, S, V, D, B, LO, HI},
