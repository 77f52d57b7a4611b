// The one definition of where the next value starts. Code that walks value memory holds a
// cursor (a pointer to a position pointer): a value begins at the position rounded up to its
// type's alignment and ends at that start plus the type's size, whatever its members covered.
#ifndef NUVAK_ORB_CURSOR_H
#define NUVAK_ORB_CURSOR_H

#include <cstdint>

#include "orb/record.h"

// Rounds the position up to the type's alignment and returns the value's start.
inline char *orb_cursor_align(char **pos, CORBA_TypeCode tc)
{
  uintptr_t mask = static_cast<uintptr_t>(tc->rec->c_align) - 1;
  *pos = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(*pos) + mask) & ~mask);
  return *pos;
}

// Leaves the cursor just past the value that starts at val.
inline void orb_cursor_finish(char **pos, char *val, CORBA_TypeCode tc)
{
  *pos = val + tc->rec->size;
}

#endif
