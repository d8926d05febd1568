#!/usr/bin/env python3
"""Writes the named seed inputs into fuzz/corpus/<target>/.

The other files there, named by their hash, are inputs the fuzzers found
that reach code the seeds do not. Keep this in step with the input formats
read by fuzz_screen.cpp and fuzz_events.cpp.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- fuzz_screen: one opcode byte per call, then its arguments, little-endian.
OPS = ['vline', 'hline', 'line', 'rect', 'fillrect', 'tri', 'filltri', 'circle', 'fillcircle',
       'arc', 'halfdisc', 'roundrect', 'fillroundrect', 'clear', 'setfont', 'setxy', 'printchar',
       'printstring', 'printstringxy', 'printcharxy']


def u16(*vs):
    return b''.join(struct.pack('<H', v & 0xFFFF) for v in vs)


def u32(*vs):
    return b''.join(struct.pack('<I', v & 0xFFFFFFFF) for v in vs)


def op(name, *args):
    return bytes([OPS.index(name)]) + b''.join(args)


def text(s):
    return bytes([len(s)]) + s


W = 0xFFFF
SCREEN = {
    'fast-lines-negative-and-65535':
        op('vline', u16(10, 20, -5, W)) + op('vline', u16(-3, -7, 3, 0xF800)) +
        op('hline', u16(65530, 5, 10, W)) + op('hline', u16(0, 0, 65535, 1)) +
        op('vline', u16(5, 5, 32767, 2)),
    'lines-wide-and-65535-ends':
        op('line', u16(0, 0, 65535, 1, W)) + op('line', u16(65535, 65535, 0, 0, 7)) +
        op('line', u16(40000, 3, 2, 50000, 8)) + op('line', u16(5, 1, 1, 4, 9)) +
        op('line', u16(3, 3, 3, 3, 10)),
    'rects-wraps':
        op('rect', u16(10, 20, 5, 4, W)) + op('rect', u16(65534, 65534, 4, 4, 1)) +
        op('rect', u16(5, 5, 0, 3, 2)) + op('rect', u16(0, 0, 3, 40000, 3)) +
        op('fillrect', u16(10, 20, 3, 2, 4)) + op('fillrect', u16(65535, 0, 2, 2, 5)) +
        op('fillrect', u16(0, 0, 320, 240, 6)),
    'triangles-small':
        op('filltri', u16(2, 0, 6, 3, 0, 5, W)) + op('filltri', u16(6, 2, 2, 2, 4, 2, 1)) +
        op('filltri', u16(1, 1, 7, 1, 4, 4, 2)) + op('filltri', u16(4, 1, 1, 4, 7, 4, 3)) +
        op('tri', u16(2, 0, 6, 3, 0, 5, 4)),
    'triangles-huge':
        op('filltri', u16(0, 0, 65535, 65535, 65535, 65530, W)) +
        op('filltri', u16(32767, 32766, 32768, 32770, 0, 32769, 1)) +
        op('filltri', u16(0, 65535, 1, 0, 2, 65535, 2)) +
        op('tri', u16(0, 0, 65535, 65535, 40000, 3, 3)),
    'circles-radii':
        op('circle', u16(200, 200, 40, 0xF800)) + op('circle', u16(0, 0, 5, 1)) +
        op('circle', u16(10, 10, 0, 2)) + op('circle', u16(100, 100, 16384, 3)) +
        op('circle', u16(65535, 0, 20000, 4)),
    'circle-radius-46000': op('circle', u16(1, 1, 46000, 5)),
    'arcs-and-half-discs':
        op('arc', u16(10, 10, 3), bytes([15]), u16(W)) +
        op('arc', u16(-5, 100, 20000), bytes([0x21]), u16(1)) +
        op('arc', u16(5, 5, -3), bytes([15]), u16(2)) +
        op('halfdisc', u16(10, 10, 3), bytes([3]), u16(0, 3)) +
        op('halfdisc', u16(10, 10, 3), bytes([1]), u16(4, 4)) +
        op('halfdisc', u16(50, 50, 20), bytes([3]), u16(-30, 5)) +
        op('halfdisc', u16(0, 0, 30000), bytes([3]), u16(-32768, 6)),
    'filled-circles':
        op('fillcircle', u16(10, 10, 3, W)) + op('fillcircle', u16(100, 50, 7, 1)) +
        op('fillcircle', u16(5, 5, 0, 2)) + op('fillcircle', u16(5, 5, 1, 3)) +
        op('fillcircle', u16(0, 0, 16385, 4)) + op('fillcircle', u16(65535, 65535, 65535, 5)),
    'rounded-rects-oversized-radius':
        op('roundrect', u16(10, 20, 30, 40, 5, W)) + op('fillroundrect', u16(10, 20, 30, 40, 5, 1)) +
        op('roundrect', u16(0, 0, 6, 6, 3, 2)) + op('fillroundrect', u16(0, 0, 12, 10, 30, 3)) +
        op('roundrect', u16(0, 0, 1, 1, 65535, 4)) +
        op('fillroundrect', u16(65000, 65000, 40000, 60000, 20000, 5)) +
        op('roundrect', u16(1, 2, 65535, 65535, 65535, 6)),
    'fills-past-16-bits':
        op('fillcircle', u16(160, 120, 20000, W)) + op('fillcircle', u16(160, 20119, 20000, 1)) +
        op('fillcircle', u16(65535, 120, 50, 2)) +
        op('fillroundrect', u16(0, 0, 320, 40000, 20, 3)) +
        op('fillroundrect', u16(0, 65530, 320, 100, 20, 4)) +
        op('roundrect', u16(300, 0, 65535, 10, 5, 5)) +
        op('halfdisc', u16(30000, 120, 3000), bytes([3]), u16(0, 6)) +
        op('halfdisc', u16(100, 100, 20), bytes([1]), u16(30000, 7)),
    'text-fonts-and-newlines':
        op('printstringxy', u32(10, 10), text(b'A\nB')) + op('setfont', bytes([0])) +
        op('printstring', text(b'az\t\x80\n')) + op('setfont', bytes([7])) +
        op('printchar', b'x') + op('setfont', bytes([6])) + op('printstring', text(b'19:\n')) +
        op('setfont', bytes([0xF5]), u32(1000)) + op('setfont', bytes([2])) +
        op('printcharxy', u32(0xFFFFFFF0, 3), b'Q') + op('setxy', u32(0xFFFFFFFE, 0xFFFFFFFF)) +
        op('printstring', text(b'ABC')),
    'clear-then-text':
        op('clear', u32(0xFFFFF800)) + op('setfont', bytes([1])) +
        op('printstringxy', u32(325, 239), text(b'Hi\n\n!\x7f')) + op('setfont', bytes([3])) +
        op('setfont', bytes([5])) + op('printchar', b'\n') + op('printchar', b'\x81'),
}

# ---- fuzz_events: a draw window, then per event: number, key, x, y, state,
# X key code, and 1 for no read after the event.
EVENTS = list(range(29)) + [100, -1, -2**31, 2**31 - 1]
KEYS = list('1234567890qawsedrfxbz QAX!')


def ev(event, key, x=0, y=0, state=0, keycode=0, read=True):
    b = bytes([EVENTS.index(event)])
    if isinstance(key, str):
        b += bytes([KEYS.index(key)])
    else:
        b += bytes([0xE0]) + struct.pack('<i', key)  # any code at all
    return b + struct.pack('<ii', x, y) + bytes([state, keycode, 0 if read else 1])


AREA = u16(10, 20, 12, 21)
EVENT_SEEDS = {
    'digits-held-and-released':
        AREA + ev(8, '1') + ev(8, '0') + ev(8, '1') + ev(9, '1') + ev(8, '5') + ev(9, '0') +
        ev(9, '5') + ev(9, '3'),
    'sticks-past-both-ends':
        AREA + b''.join(ev(8, 'q') for _ in range(12)) + b''.join(ev(8, 'f') for _ in range(3)) +
        ev(8, 'w') + ev(8, 's') + ev(8, 's') + ev(8, 'e') + ev(9, 'e') + ev(8, 'd') + ev(8, 'r') +
        ev(8, 'Q', state=1),
    'power-off-for-good':
        AREA + ev(8, 'x') + ev(9, 'x') + ev(8, '1') + ev(9, '1') + ev(8, 'X') + ev(7, 'a'),
    'drag-out-of-the-window':
        AREA + ev(1, '1', 160, 120) + ev(5, '1', 319, 239) + ev(5, '1', -1, 5) +
        ev(5, '1', 400, 9) + ev(5, '1', 10, -1) + ev(5, '1', -70000, 70000) +
        ev(2, '1', 200, 100) + ev(11, '1', 30, 40) + ev(1, '1', 0, 0),
    'focus-and-other-events':
        AREA + ev(8, '4') + ev(8, 'q') + ev(7, '4') + ev(6, '4') + ev(9, '4') + ev(3, 'q') +
        ev(4, 'q') + ev(12, 'q') + ev(19, 'q') + ev(16, 'q') + ev(15, 'q') + ev(20, 'q') +
        ev(23, 'q') + ev(100, 'q') + ev(-1, '1'),
    'taps-between-reads':
        AREA + ev(8, '1', read=False) + ev(9, '1', read=False) + ev(8, '2', read=False) +
        ev(9, '2') + ev(9, '3') + ev(1, '1', 50, 60, read=False) + ev(2, '1', read=False) +
        ev(8, 'q') + ev(12, '4', read=False) + ev(9, '4') + ev(8, '5') + ev(9, '5'),
    # A press still unread when the focus goes: the next read sees it once.
    'press-unread-when-the-focus-goes':
        AREA + ev(8, '3', read=False) + ev(7, '1') + ev(0, '1') + ev(8, '4', read=False) +
        ev(9, '4', read=False) + ev(7, '1', read=False) + ev(6, '1'),
    'other-layouts-and-the-keypad':
        AREA + ev(8, ord('&'), keycode=10) + ev(9, ord('&'), keycode=10) +
        ev(8, 0xe9, keycode=11, read=False) + ev(9, 0xe9, keycode=11) +
        ev(8, ord('a'), keycode=24) + ev(8, ord('q'), keycode=38) + ev(8, ord('b'), keycode=19) +
        ev(8, 0xffb1) + ev(9, 0xffb1) + ev(12, 0xffb0, read=False) + ev(9, 0xffb0) +
        ev(8, ord('&'), keycode=20) + ev(9, ord('&'), keycode=9),
    'odd-key-codes':
        AREA + ev(8, 0x100 + ord('1')) + ev(8, 0x100 + ord('x')) + ev(8, 0) + ev(8, -1) +
        ev(9, 0xffe1) + ev(8, 0xff1b),
}

for target, seeds in (('fuzz_screen', SCREEN), ('fuzz_events', EVENT_SEEDS)):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
