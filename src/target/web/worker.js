// The firmware's side of the page: hwtest.js runs in a Web Worker of the
// page (index.html), which hands it two shared memories: the frame, and
// the words below (the page keeps the same list).
//   0 stop     the pass count to stop at
//   1 passes   passes run so far
//   2 paused   1 while stopped at the stop, the frame handed over
//   3 written  input events the page has put into the ring
//   4 taken    input events the worker has taken
//   5 frames   frames handed over
//   6 lock     the frame's: 0 free, 1 the worker's, 2 the page's
//   7 seen     the call the program was last seen in (web.cpp's kCalls)
//   8 idle     1: a pass that changed nothing may wait
//   9 bell     rung (added to and woken) by the page on input and run()
//  10 drawn    the frame the page drew last
//  11 never    never changes: an ended program waits on it to be ended
//  12 line     the played script's line the play is at
//  13 held     1: the play holds itself at a failed check or its end
//              (the page lets it go on)
//  14 pace     a play playing: a pass a script millisecond at the speed,
//              from where the worker first sees this word's value (a
//              generation << 8 | the speed's power of two + 16); 0: none,
//              the stop rules
//  16 ...      the ring: 4096 events of 4 words (kind, a, b, 0), each an
//              input_apply's (a battery's a in thousandths of a volt), or
//              the recording's stop (kind 100), or the play taken over
//              (kind 101)
// The page ends the worker when the program is off, or hangs. The flash's
// image the page keeps comes with the memories, and is in place before
// main; each change of it, the bytes sent on the serial line and the
// buzzer's tone go to the page as they come (a message leaves a worker
// that waits in Atomics.wait all the same). So do the lines of a
// recorded session (page.record: from main on), its pictures and its end,
// and a played script's (page.play: its text) failed checks and its end,
// where the worker holds itself at the pass (the stop its pass count).
var vextuWorker = (function () {
  var STOP = 0, PASSES = 1, PAUSED = 2, WRITTEN = 3, TAKEN = 4, FRAMES = 5, LOCK = 6,
      SEEN = 7, IDLE = 8, BELL = 9, DRAWN = 10, NEVER = 11, LINE = 12, HELD = 13, PACE = 14,
      RING = 16, EVENTS = 4096;
  var ctl = null, pixels = null, frame = 0, bytes = 0, ready = false, page = null, shown = 0;
  var flash = 0; // the flash's bytes in the program's memory
  // A battery event's a is thousandths of a volt, read as the program reads them.
  var BATTERY = 5, RECORD_STOP = 100, TAKE_OVER = 101;
  var self_ = {
    scriptClock: false,
    start: function (at, size) {
      frame = at;
      bytes = size;
      postMessage({ what: "start" });
    },
    pass: function (changed, waitMs) {
      if (changed) publish();
      var bell;
      for (;;) {
        bell = Atomics.load(ctl, BELL);
        take();
        var wait = Infinity;
        if (!Atomics.load(ctl, HELD)) {
          var paced = due();
          if (paced === 0 || (paced < 0 && Atomics.load(ctl, PASSES) < Atomics.load(ctl, STOP)))
            break;
          if (paced > 0) wait = paced;
        }
        Atomics.store(ctl, PAUSED, 1);
        // A play held (not between paced passes): the page says where, once.
        if (wait === Infinity && playing && !heldTold) {
          heldTold = true;
          postMessage({ what: "play-held" });
        }
        Atomics.wait(ctl, BELL, bell, wait);
      }
      heldTold = false;
      Atomics.store(ctl, PAUSED, 0);
      Atomics.add(ctl, PASSES, 1);
      if (changed || !Atomics.load(ctl, IDLE)) return;
      var ms = waitMs >= 0 ? waitMs : 16;
      bell = Atomics.load(ctl, BELL);
      if (ms > 0 && Atomics.load(ctl, WRITTEN) === Atomics.load(ctl, TAKEN))
        Atomics.wait(ctl, BELL, bell, ms);
      take();
    },
    show: function () {
      if (performance.now() - shown > 100) publish();
    },
    seen: function (call) {
      Atomics.store(ctl, SEEN, call);
    },
    // Copies: the program's memory goes on changing.
    flash: function (address, length) {
      var b = HEAPU8.slice(flash + address, flash + address + length);
      postMessage({ what: "flash", at: address, bytes: b }, [b.buffer]);
    },
    serial: function (data, length) {
      var b = HEAPU8.slice(data, data + length);
      postMessage({ what: "serial", bytes: b }, [b.buffer]);
    },
    tone: function (hz, volume) {
      postMessage({ what: "tone", hz: hz, volume: volume });
    },
    recordLine: function (text, length) {
      postMessage({ what: "record", text: name(text, length) });
    },
    recordPicture: function (at, file) {
      var b = HEAPU8.slice(at, at + bytes);
      postMessage({ what: "picture", file: name(file), pixels: b }, [b.buffer]);
    },
    recordEnd: function () {
      postMessage({ what: "recorded" });
    },
    playWrong: function (line, why) {
      postMessage({ what: "play-wrong", line: line, why: name(why) });
    },
    playAt: function (line) {
      Atomics.store(ctl, LINE, line);
    },
    playFailed: function (line, what) {
      hold();
      postMessage({ what: "play-failed", line: line, file: name(what),
                    pass: Atomics.load(ctl, PASSES) });
    },
    playEnded: function () {
      hold();
      postMessage({ what: "play-ended", pass: Atomics.load(ctl, PASSES) });
    },
    playUnchecked: function (line, what) {
      postMessage({ what: "play-unchecked", line: line, file: name(what) });
    },
    off: function () {
      publish();
      postMessage({ what: "off" });
      for (;;) Atomics.wait(ctl, NEVER, 0);
    },
  };

  function take() {
    var taken = Atomics.load(ctl, TAKEN), written = Atomics.load(ctl, WRITTEN);
    for (; taken !== written; ++taken) {
      var at = RING + (taken % EVENTS) * 4;
      var kind = Atomics.load(ctl, at), a = Atomics.load(ctl, at + 1);
      if (kind === BATTERY) a = Module._web_battery_reading(a);
      if (kind === RECORD_STOP) Module._web_record_stop();
      else if (kind === TAKE_OVER) Module._web_take_over();
      else Module._input_apply(kind, a, Atomics.load(ctl, at + 2));
    }
    Atomics.store(ctl, TAKEN, taken);
  }

  // A played pass paced: the milliseconds until the next is due (0: now),
  // or -1 with no pace. Due as the window's: pass k after the pace's start
  // at k script milliseconds over the speed; and as the window's, passes
  // less than 4 ms ahead (faster than speed 1; else 2) run at once, so that
  // a fast play waits once a burst, not once a pass.
  // `free`: passes of the burst still due before the clock is read again.
  var pace = 0, paceFrom = 0, paceAt = 0, free = 0, heldTold = false, playing = false;
  function due() {
    var p = Atomics.load(ctl, PACE);
    pace = p === pace ? pace : 0;
    if (!p) return -1;
    if (pace && free > 0) {
      free--;
      return 0;
    }
    var passes = Atomics.load(ctl, PASSES), now = performance.now();
    if (!pace) {
      pace = p;
      paceFrom = passes;
      paceAt = now;
    }
    var power = (p & 255) - 16, speed = Math.pow(2, power), ahead = power > 0 ? 4 : 2;
    var lead = paceAt + (passes - paceFrom + 1) / speed - now;
    if (lead >= ahead) return lead;
    free = Math.floor((ahead - lead) * speed) - 1;
    return 0;
  }

  // The play holds at this pass: its next pass end waits for the page.
  function hold() {
    Atomics.store(ctl, HELD, 1);
  }

  // The frame into the page's memory, whole (at a pass's end, at the end,
  // and now and then while a loop draws without ending a pass): the page
  // copies it under the same lock, never half of one. The page waits for it on the
  // count of frames where it can (Atomics.waitAsync), else it is told by a
  // message when it has drawn the frame before (else one is on its way).
  function publish() {
    while (Atomics.compareExchange(ctl, LOCK, 0, 1) !== 0) {}
    pixels.set(HEAPU8.subarray(frame, frame + bytes));
    var n = Atomics.add(ctl, FRAMES, 1) + 1;
    var tell = Atomics.load(ctl, DRAWN) === n - 1;
    shown = performance.now();
    Atomics.store(ctl, LOCK, 0);
    Atomics.notify(ctl, FRAMES);
    if (tell) postMessage({ what: "frame" });
  }

  // A C string, or `length` bytes (plain ASCII both).
  function name(p, length) {
    var s = "", end = length === undefined ? -1 : p + length;
    while (end < 0 ? HEAPU8[p] : p < end) s += String.fromCharCode(HEAPU8[p++]);
    return s;
  }

  // main runs once the runtime is up and the page has sent its memories.
  function begin() {
    if (!ready || !page) return;
    ctl = new Int32Array(page.ctl);
    pixels = new Uint8Array(page.frame);
    self_.scriptClock = page.clock === "script";
    // The controls' keys, the sticks under each thumb in each mode, a stick's
    // range, the battery's and the calls a hang is told by: the page's
    // before the program runs.
    var keys = "", thumbs = [], calls = [];
    for (var i = 0, c; (c = Module._web_key(i)); ++i) keys += String.fromCharCode(c);
    for (var mode = 1; mode <= 4; ++mode)
      thumbs[mode] = [0, 1].map(function (right) {
        var t = Module._web_thumb(mode, right);
        return [t & 15, t >> 4];
      });
    for (var j = 0, n; (n = name(Module._web_call_name(j))); ++j) calls.push(n);
    flash = Module._web_devices();
    if (page.flash) HEAPU8.set(new Uint8Array(page.flash), flash);
    if (page.record) Module._web_record(page.record.flash ? 1 : 0);
    if (page.play !== undefined && page.play !== null) {
      var text = new TextEncoder().encode(page.play), at = Module._malloc(text.length + 1);
      HEAPU8.set(text, at);
      var wrong = Module._web_play(at, text.length);
      Module._free(at);
      if (wrong) return;
      playing = true;
      // The pictures its expect lines name, from the page, before main.
      var files = [];
      for (var k = 0, f; (f = name(Module._web_play_picture(k))); ++k)
        if (files.indexOf(f) < 0) files.push(f);
      if (files.length) {
        postMessage({ what: "play-pictures", files: files });
        self.onmessage = function (e) {
          self.onmessage = null;
          e.data.pictures.forEach(function (p) {
            var file = new TextEncoder().encode(p.file + "\0");
            var at = Module._malloc(file.length), px = Module._malloc(p.pixels.length);
            HEAPU8.set(file, at);
            HEAPU8.set(p.pixels, px);
            Module._web_play_golden(at, px, p.w, p.h);
            Module._free(at);
            Module._free(px);
          });
          run();
        };
        return;
      }
    }
    run();
    function run() {
      postMessage({ what: "main", keys: keys, thumbs: thumbs, calls: calls,
                    stickMost: Module._web_stick_most(), batteryMost: Module._web_battery_most() });
      var status = callMain([]);
      if (frame) publish();
      postMessage({ what: "ended", status: status });
    }
  }
  Module.noInitialRun = true;
  Module.printErr = function (text) { postMessage({ what: "say", text: text }); };
  Module.onRuntimeInitialized = function () { ready = true; begin(); };
  self.onmessage = function (e) {
    self.onmessage = null;
    page = e.data;
    begin();
  };
  return self_;
})();
