// Seeded random TypeCodes of every kind and random values of them, for property tests. The same
// seed gives the same types and values; put it in SCOPED_TRACE so that a failure names it.
//
//   RandomValues gen(seed);
//   TcRef tc = gen.type();
//   OrbPtr<CORBA_any> v = gen.value(tc);
#ifndef NUVAK_TESTS_SUPPORT_RANDOM_VALUES_H
#define NUVAK_TESTS_SUPPORT_RANDOM_VALUES_H

#include <cstdint>
#include <random>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

class RandomValues {
public:
  explicit RandomValues(uint32_t seed) : rng_(seed)
  {
  }

  // A type of any kind the ORB can make, nested at most max_depth deep. Names come from a
  // small pool, so different types often share a name; ids are the text's default or not.
  TcRef type(int max_depth = 4);
  // A new any holding a random value of tc: extreme integers, signed zeros, infinities and NaNs
  // (only the quiet NaN of each sign, which text keeps bit for bit), booleans and enum ordinals
  // past what the type names, strings with quotes, escapes and non-ASCII bytes, nested anys and
  // TypeCodes. Object references are nil.
  OrbPtr<CORBA_any> value(CORBA_TypeCode tc);
  // A new any nesting exactly levels anys deep: anys of type any around one holding a random
  // value of tc, whose own anys hold nothing.
  OrbPtr<CORBA_any> nested(CORBA_TypeCode tc, unsigned levels);

private:
  unsigned below(unsigned n)
  {
    return n ? static_cast<unsigned>(rng_() % n) : 0;
  }
  bool chance(unsigned percent)
  {
    return below(100) < percent;
  }
  const char *name();
  const char *type_name();
  TcRef gen(int depth, int max_depth);
  TcRef leaf();
  TcRef enumeration();
  TcRef discriminated(int depth, int max_depth);
  void fill(char *val, CORBA_TypeCode tc, int any_depth);

  std::mt19937 rng_;
  std::vector<TcRef> made_; // earlier types, for reuse
  unsigned recursion_ = 0;  // sequences of recursive types being filled, which nest no deeper
};

#endif
