#!/usr/bin/env python3
# Writes the crafted encapsulations in this directory: short inputs whose values take no octets
# but stand for a huge number of parts. Run from anywhere; the files are committed, so this is
# only needed to change them.
#
#   chain30.any.cdr            struct T30 { T29 a; T29 b; } ... struct T1 { null a; null b; },
#                              each b an indirection to its a: 2^30 nulls in 2,444 octets
#   seq_null.any.cdr           sequence<null> of 2^32 - 1 elements (28 octets)
#   seq_void_struct.any.cdr    sequence<struct S { void v; }> of 2^32 - 1
#   array_null.any.cdr         array<null, 4294967295>
#   seq_empty_array.any.cdr    sequence<array<long, 0>> of 2^32 - 1
#   seq_seq_null.any.cdr       sequence<sequence<null>> of 2, each of 2^32 - 1
#   seq_seq_null_many.any.cdr  sequence<sequence<null>> of 64, each of 2^23: no list alone is
#                              too long, all of them are
#   any_shared_type.any.cdr    sequence<any> of 32 anys of a struct of 32 nulls, every any after
#                              the first giving its type as an indirection to the first's: each
#                              would encode to the whole type
#   typecode_shared.any.cdr    sequence<TypeCode> of 2, the second an indirection to the first
#   shadowed20.any.cdr         struct Top of P0, Q0 ... P20, Q20, all named N: Pk is
#                              struct N { P(k-1) a; Q(k-1) b; P(k-1) c; } and Qk the same with P
#                              and Q swapped, each an indirection; the text must declare N
#                              afresh each time it switches, 3^k times down each path
import os
import struct

TK_NULL, TK_VOID, TK_LONG, TK_ANY, TK_TYPECODE = 0, 1, 3, 11, 12
TK_STRUCT, TK_SEQUENCE, TK_ARRAY = 15, 19, 20
INDIRECTION = 0xFFFFFFFF


class Out:
    """Little-endian CDR; positions are absolute, alignment counts from the current encapsulation."""

    def __init__(self):
        self.b = bytearray([1])  # byte order: little-endian
        self.base = 0

    def align(self, n):
        while (len(self.b) - self.base) % n:
            self.b.append(0)

    def ulong(self, v):
        self.align(4)
        self.b += struct.pack('<I', v)

    def long(self, v):
        self.align(4)
        self.b += struct.pack('<i', v)

    def string(self, s):
        data = s.encode() + b'\0'
        self.ulong(len(data))
        self.b += data

    def encapsulation(self, body):
        self.ulong(0)
        length_at = len(self.b) - 4
        outer = self.base
        self.base = len(self.b)
        self.b.append(1)
        body()
        self.base = outer
        struct.pack_into('<I', self.b, length_at, len(self.b) - length_at - 4)

    def indirection(self, target):
        self.ulong(INDIRECTION)
        self.long(target - len(self.b))


def chain(o, k):
    """struct Tk { T(k-1) a; T(k-1) b; }, b pointing back at a; T0 is null."""
    if k == 0:
        o.ulong(TK_NULL)
        return
    o.ulong(TK_STRUCT)

    def body():
        name = 'T%d' % k
        o.string('IDL:%s:1.0' % name)
        o.string(name)
        o.ulong(2)
        o.string('a')
        o.align(4)
        a_at = len(o.b)
        chain(o, k - 1)
        o.string('b')
        if k == 1:
            o.ulong(TK_NULL)
        else:
            o.indirection(a_at)

    o.encapsulation(body)


def seq_tc(o, elem, bound=0):
    o.ulong(TK_SEQUENCE)

    def body():
        elem()
        o.ulong(bound)

    o.encapsulation(body)


def array_tc(o, elem, length):
    o.ulong(TK_ARRAY)

    def body():
        elem()
        o.ulong(length)

    o.encapsulation(body)


def void_struct(o):
    o.ulong(TK_STRUCT)

    def body():
        o.string('IDL:S:1.0')
        o.string('S')
        o.ulong(1)
        o.string('v')
        o.ulong(TK_VOID)

    o.encapsulation(body)


def struct_tc(o, name, members):
    """struct name { ... }, members a list of (name, writer of the member's TypeCode)."""
    o.ulong(TK_STRUCT)

    def body():
        o.string('IDL:%s:1.0' % name)
        o.string(name)
        o.ulong(len(members))
        for member, write_type in members:
            o.string(member)
            write_type()

    o.encapsulation(body)


def shared_across(kind, count, first):
    """sequence<kind> of count TypeCodes, each after the first an indirection to it."""

    def build(o):
        seq_tc(o, lambda: o.ulong(kind))
        o.ulong(count)
        o.align(4)
        at = len(o.b)
        first(o)
        for _ in range(count - 1):
            o.indirection(at)

    return build


def nulls_struct(o):
    struct_tc(o, 'Big', [('m%d' % i, lambda: o.ulong(TK_NULL)) for i in range(32)])


def shadowed(k):
    """struct Top { Pi pi; Qi qi; ... } for i = 0 .. k, every Pi and Qi named N."""

    def build(o):
        members = []
        at = {}

        def define(which, i):
            def write_type():
                o.align(4)
                at[which, i] = len(o.b)
                other = 'Q' if which == 'P' else 'P'
                if i == 0:
                    leaf = TK_NULL if which == 'P' else TK_VOID
                    inner = [('v', lambda: o.ulong(leaf))]
                else:
                    inner = [(m, lambda w=w: o.indirection(at[w, i - 1]))
                             for m, w in (('a', which), ('b', other), ('c', which))]
                o.ulong(TK_STRUCT)

                def body():
                    o.string('IDL:%s%d:1.0' % (which, i))
                    o.string('N')
                    o.ulong(len(inner))
                    for member, write_inner in inner:
                        o.string(member)
                        write_inner()

                o.encapsulation(body)

            return write_type

        for i in range(k + 1):
            for which in 'PQ':
                members.append(('%s%d' % (which.lower(), i), define(which, i)))
        struct_tc(o, 'Top', members)

    return build


def write(name, build):
    o = Out()
    build(o)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, 'wb') as f:
        f.write(o.b)
    print('%s: %d octets' % (name, len(o.b)))


ALL = 0xFFFFFFFF


def seq_null(o):
    seq_tc(o, lambda: o.ulong(TK_NULL))
    o.ulong(ALL)


def seq_void_struct(o):
    seq_tc(o, lambda: void_struct(o))
    o.ulong(ALL)


def array_null(o):
    array_tc(o, lambda: o.ulong(TK_NULL), ALL)


def seq_empty_array(o):
    seq_tc(o, lambda: array_tc(o, lambda: o.ulong(TK_LONG), 0))
    o.ulong(ALL)


def seq_seq_null(count, each):
    def build(o):
        seq_tc(o, lambda: seq_tc(o, lambda: o.ulong(TK_NULL)))
        o.ulong(count)
        for _ in range(count):
            o.ulong(each)

    return build


write('chain30.any.cdr', lambda o: chain(o, 30))
write('seq_null.any.cdr', seq_null)
write('seq_void_struct.any.cdr', seq_void_struct)
write('array_null.any.cdr', array_null)
write('seq_empty_array.any.cdr', seq_empty_array)
write('seq_seq_null.any.cdr', seq_seq_null(2, ALL))
write('seq_seq_null_many.any.cdr', seq_seq_null(64, 1 << 23))
write('any_shared_type.any.cdr', shared_across(TK_ANY, 32, nulls_struct))
write('typecode_shared.any.cdr', shared_across(TK_TYPECODE, 2, nulls_struct))
write('shadowed20.any.cdr', shadowed(20))
