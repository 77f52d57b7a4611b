// Compiled by CTest once per NUVAK_REJECT case: case 0 is the control and must compile; every
// other case uses a C++ type that no typed operation maps and must fail with the interface's
// own message.
#include <string>
#include <vector>

#include "nuvak/dynamic-any.hpp"

void typed_reject(nuvak::DynAny &d)
{
#if NUVAK_REJECT == 0
  d.insert(std::int32_t{3});
  d.insert(std::vector<std::int32_t>{});
  (void)d.get<std::vector<bool>>();
  (void)d.get<std::u16string>();
#elif NUVAK_REJECT == 1
  (void)d.get<std::vector<std::string>>(); // no sequence-of-strings operation
#elif NUVAK_REJECT == 2
  d.insert(std::vector<std::string>{});
#elif NUVAK_REJECT == 3
  struct Point {
    int x, y;
  };
  d.insert(Point{1, 2}); // a C++ struct is not a DynAny value
#elif NUVAK_REJECT == 4
  d.insert(L'x'); // wchar_t is not the wchar type; char16_t is
#elif NUVAK_REJECT == 5
  (void)d.get<int *>();
#elif NUVAK_REJECT == 6
  d.insert(nullptr);
#endif
}
