// What the driver's code asks of Uipack: templates with their control ids and kinds, strings
// with the printf fields their callers fill in. Numbers, not the names of uipack/ids.h, so that
// a wrong name in that header shows as a fault here.
#pragma once

#include <string>
#include <vector>

#include <win/types.h>

namespace uipack_test {

enum class Kind {
  Button, Check, Radio, Group, Edit, Label, Icon, Picture, List, MultiList, DropList, Combo,
  Spin, Slider, Progress, ScrollBar, Tab, ListView, Custom
};
const char* KindName(Kind kind);

struct Control {
  DWORD id;
  Kind kind;
};

struct TemplateRow {
  std::u16string name;
  bool child;  // a property page or the extra area of a common dialog
  std::vector<Control> controls;
};

struct StringRow {
  UINT id;
  std::string fields;                // printf fields in order, "s" for "%s", "sd" for "%s ... %d"
  size_t capacity = 512;             // the caller's buffer in characters
  const char16_t* exact = nullptr;   // the text, where the code's callers quote it
};

const std::vector<TemplateRow>& Templates();
const std::vector<StringRow>& Strings();
// Window classes that the showing code registers itself (custom controls of a template).
bool IsRegisteredByCode(const std::u16string& className);

}  // namespace uipack_test
